// The planner's sentences, in one place.
#include "plan/Warning.h"

#include "model/Text.h"

namespace plenwick::planText {

std::string tooManyPages(std::int64_t maxPages) {
    return "The bundle would have more than " + text::decimal(maxPages) +
           " pages. Check the page counts of its documents.";
}

std::string numbersTooLarge() {
    return "The bundle\u2019s page numbers would be too large. Check the first page number in the page label options.";
}

std::string tabsTooLarge() {
    return "The bundle\u2019s tab numbers would be too large. Check the first tab number in the tab options.";
}

std::string noPages(const std::string& title) { return text::quoted(title) + " has no pages and was left out."; }

// Expects a title already cut to length: the planner passes at most 60 characters, plus an
// ellipsis when it was cut.
std::string indexEntryTooLong(const std::string& shortenedTitle) {
    return "The index entry " + text::quoted(shortenedTitle) +
           " is too long for one index page; only its beginning is printed.";
}

std::string indexTitleTooLong() {
    return "The index title is too long for an index page; only its beginning is printed.";
}

std::string indexUnsettled() { return "The index layout didn\u2019t settle; check its page numbers."; }

std::string untitledIndex() { return "INDEX"; }
std::string continuedIndexTitle(const std::string& title) { return title + " (continued)"; }
std::string untitledTabColumn() { return "No."; }
std::string documentColumn() { return "Document"; }
std::string dateColumn() { return "Date"; }
std::string pagesColumn() { return "Pages"; }
std::string noDocumentsYet() { return "No documents yet."; }

}  // namespace plenwick::planText
