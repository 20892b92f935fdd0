#pragma once
// One way in which a bundle differs from its sources, as a value: what kind
// of difference it is, the document it concerns, the pages, and the sentence
// shown to the user. The sentence is the warning as the user reads it; the
// other fields let a caller link it to pages without reading the text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/Uuid.h"

namespace plenwick {

struct Warning {
    enum class Kind {
        plan,          // the planner's own (a skipped document, an index entry too long, ...)
        refused,       // a document whose file could not be used: its pages are marked missing
        xfaForm,       // an XFA form without fields to fall back on
        pageCount,     // the file now has another number of pages than the plan
        picturesLeftOut,  // pictures of an image file that no page shows (frames beyond the cap, a HEIF collection)
        leftOut,       // pages left out for one reason
        hiddenLayers,  // content on layers that are off may show
        coveredWords,  // something added on top covers words
        marks,         // marks that cannot be drawn
        links,         // links to other pages of the document do not work
        labelOnWords,  // the page label sits on words
        stampOnWords,  // the exhibit stamp sits on words
        textLost,      // bundle pages whose words cannot be searched or copied
        unprintable,   // a text of the project has characters no installed font can print
        bookmarks,     // a document's own bookmarks beyond what a bundle keeps were left out
    };

    Kind kind = Kind::plan;
    // The document concerned, when there is one.
    std::optional<Uuid> document;
    // Page numbers from 1 within the document, and the same pages as bundle
    // page numbers from 1 (plan page index + 1), in the same order. A
    // warning about bundle pages alone (textLost) has no source pages.
    std::vector<std::int64_t> sourcePages;
    std::vector<std::int64_t> bundlePages;
    // The sentence, exactly as shown to the user.
    std::string text;

    bool operator==(const Warning&) const = default;
};

// The planner's sentences, worded here alone (plan/Warning.cpp). Titles are
// quoted with curly double quotes as stored.
namespace planText {
// Why a project cannot be planned (Planner::Refusal).
std::string tooManyPages(std::int64_t maxPages);
std::string numbersTooLarge();
std::string tabsTooLarge();
// Its warnings (Warning::Kind::plan).
std::string noPages(const std::string& title);
std::string indexEntryTooLong(const std::string& shortenedTitle);
std::string indexTitleTooLong();
std::string indexUnsettled();
// The index pages' own words: the title of an index whose title is blank,
// the title of the pages after the first, the column headings (the tab
// column's when the tab word is blank), and the line of an index without
// documents.
std::string untitledIndex();
std::string continuedIndexTitle(const std::string& title);
std::string untitledTabColumn();
std::string documentColumn();
std::string dateColumn();
std::string pagesColumn();
std::string noDocumentsYet();
}  // namespace planText

// The sentences of `warnings`, in order.
inline std::vector<std::string> warningTexts(const std::vector<Warning>& warnings) {
    std::vector<std::string> texts;
    texts.reserve(warnings.size());
    for (const Warning& warning : warnings) texts.push_back(warning.text);
    return texts;
}

}  // namespace plenwick
