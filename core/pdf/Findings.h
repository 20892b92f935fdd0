#pragma once
// What keeps a source page from coming out in the bundle exactly as a reader
// shows it: per page (PageFindings) and per document as page lists
// (PDFFindings), with the wording of field-name and page lists for messages.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plenwick {

struct PageFindings {
    bool pendingRedaction = false;  // a Redact annotation: marked, not applied
    bool losesContent = false;      // something a reader shows would be missing
    bool showsHidden = false;       // the bundle would show what a reader hides (or cannot tell)
    bool coveredWords = false;      // a drawn annotation covers words of the page
    std::int64_t leftOut = 0;       // annotations a reader shows that the bundle leaves out
    bool secretField = false;       // a printable password field would print what was typed
    std::int64_t links = 0;         // internal links on the page
    std::int64_t unsureFields = 0;  // filled-in fields that cannot be drawn as readers show them
    std::vector<std::string> fieldNames;  // their full names, in annotation order
    bool xfaForm = false;           // an XFA form with no form fields to fall back on

    bool operator==(const PageFindings&) const = default;

    bool isEmpty() const;
    // Findings for which the page is always left out.
    bool refused() const;
};

struct PDFFindings {
    std::vector<std::int64_t> redactionPages;
    std::vector<std::int64_t> lostPages;
    std::vector<std::int64_t> hiddenPages;
    std::vector<std::int64_t> coveredPages;
    std::vector<std::int64_t> leftOutPages;
    std::vector<std::int64_t> secretPages;
    std::vector<std::int64_t> linkPages;
    std::vector<std::int64_t> unsureFieldPages;
    std::vector<std::string> fieldNames;  // each name once, in first-seen order
    std::vector<std::int64_t> xfaPages;
    std::vector<std::int64_t> textLostPages;  // filled by the reader of a written file, not by add

    bool operator==(const PDFFindings&) const = default;

    bool isEmpty() const;
    bool refused() const;

    // Folds one page's findings in under page number `page` (counted from 1).
    void add(const PageFindings& findings, std::int64_t page);

    // “Name”, “Date”: empty names dropped, the rest quoted and joined by ", ".
    static std::string names(const std::vector<std::string>& fieldNames);
    // 1–3, 5, 9, 10: sorted, duplicates dropped, runs of three or more joined
    // by an en dash.
    static std::string list(std::vector<std::int64_t> pages);
};

}  // namespace plenwick

template <>
struct std::hash<plenwick::PageFindings> {
    std::size_t operator()(const plenwick::PageFindings& f) const noexcept;
};

template <>
struct std::hash<plenwick::PDFFindings> {
    std::size_t operator()(const plenwick::PDFFindings& f) const noexcept;
};
