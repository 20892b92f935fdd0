/*
 * Gathers per-page findings into lists for a whole PDF, words those lists as text and hashes both
 * kinds of findings. PDFFindings::add files one page's number under each problem found and merges
 * its field names. Page lists stay in the order of the calls, repeats included, until list sorts
 * and thins its own copy for display. The hashes read the stored lists as they are, so they depend
 * on that order.
 */
#include "pdf/Findings.h"

#include <algorithm>

#include "model/Text.h"

namespace plenwick {

bool PageFindings::isEmpty() const {
    return !pendingRedaction && !losesContent && !showsHidden && !coveredWords && leftOut == 0 && !secretField &&
           links == 0 && unsureFields == 0 && fieldNames.empty() && !xfaForm;
}

// Only these three findings refuse a page; the others are reported without refusing it.
// PDFFindings::refused applies the same three to its lists, so the two must change together.
bool PageFindings::refused() const { return pendingRedaction || losesContent || secretField; }

// Also counts textLostPages, which add does not fill.
bool PDFFindings::isEmpty() const {
    return redactionPages.empty() && lostPages.empty() && hiddenPages.empty() && coveredPages.empty() &&
           leftOutPages.empty() && secretPages.empty() && linkPages.empty() && unsureFieldPages.empty() &&
           fieldNames.empty() && xfaPages.empty() && textLostPages.empty();
}

bool PDFFindings::refused() const { return !redactionPages.empty() || !lostPages.empty() || !secretPages.empty(); }

void PDFFindings::add(const PageFindings& f, std::int64_t page) {
    if (f.pendingRedaction) redactionPages.push_back(page);
    if (f.losesContent) lostPages.push_back(page);
    if (f.showsHidden) hiddenPages.push_back(page);
    if (f.coveredWords) coveredPages.push_back(page);
    if (f.leftOut > 0) leftOutPages.push_back(page);
    if (f.secretField) secretPages.push_back(page);
    if (f.links > 0) linkPages.push_back(page);
    if (f.unsureFields > 0) unsureFieldPages.push_back(page);
    // Names are kept once each, in the order first met, across all pages added.
    for (const std::string& name : f.fieldNames)
        if (std::find(fieldNames.begin(), fieldNames.end(), name) == fieldNames.end()) fieldNames.push_back(name);
    if (f.xfaForm) xfaPages.push_back(page);
}

std::string PDFFindings::names(const std::vector<std::string>& fieldNames) {
    std::string out;
    for (const std::string& name : fieldNames) {
        // Skipped names leave no stray comma, as the separator depends on the text so far. A list
        // holding only empty names gives an empty string, though isEmpty counts it as a finding.
        if (name.empty()) continue;
        if (!out.empty()) out += ", ";
        out += text::quoted(name);
    }
    return out;
}

// Shortens runs of pages: 7, 1, 3, 2, 9, 10, 3 becomes "1–3, 7, 9, 10".
std::string PDFFindings::list(std::vector<std::int64_t> pages) {
    std::sort(pages.begin(), pages.end());
    // Needs the sorted order, and a repeat left in would break a run, since 3 after 3 is no step
    // of one.
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    std::string out;
    auto piece = [&out](const std::string& text) {
        if (!out.empty()) out += ", ";
        out += text;
    };
    for (std::size_t i = 0; i < pages.size();) {
        // i and j mark the first and last entry of a run; the INT64_MAX test keeps the + 1 from
        // overflowing.
        std::size_t j = i;
        while (j + 1 < pages.size() && pages[j] != INT64_MAX && pages[j + 1] == pages[j] + 1) ++j;
        // A difference of 2 means three pages or more; a pair is written as two numbers.
        if (j - i >= 2) {
            piece(std::to_string(pages[i]) + "\u2013" + std::to_string(pages[j]));
        } else {
            for (std::size_t k = i; k <= j; ++k) piece(std::to_string(pages[k]));
        }
        i = j + 1;
    }
    return out;
}

}  // namespace plenwick

namespace {

// The added constant makes even a zero or false value change a zero seed, and the shifts make the
// order of calls count.
void mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

void mixList(std::size_t& seed, const std::vector<std::int64_t>& list) {
    // The length goes in first to mark where a list ends: {1} then {} mixes 1, 1, 0, while {} then
    // {1} mixes 0, 1, 1.
    mix(seed, list.size());
    for (std::int64_t n : list) mix(seed, std::hash<std::int64_t>()(n));
}

void mixNames(std::size_t& seed, const std::vector<std::string>& names) {
    mix(seed, names.size());
    for (const std::string& n : names) mix(seed, std::hash<std::string>()(n));
}

}  // namespace

// Equal findings must hash equally, so a field may be mixed in only if equality compares it too.
std::size_t std::hash<plenwick::PageFindings>::operator()(const plenwick::PageFindings& f) const noexcept {
    std::size_t seed = 0;
    mix(seed, f.pendingRedaction);
    mix(seed, f.losesContent);
    mix(seed, f.showsHidden);
    mix(seed, f.coveredWords);
    mix(seed, std::hash<std::int64_t>()(f.leftOut));
    mix(seed, f.secretField);
    mix(seed, std::hash<std::int64_t>()(f.links));
    mix(seed, std::hash<std::int64_t>()(f.unsureFields));
    mixNames(seed, f.fieldNames);
    mix(seed, f.xfaForm);
    return seed;
}

std::size_t std::hash<plenwick::PDFFindings>::operator()(const plenwick::PDFFindings& f) const noexcept {
    std::size_t seed = 0;
    mixList(seed, f.redactionPages);
    mixList(seed, f.lostPages);
    mixList(seed, f.hiddenPages);
    mixList(seed, f.coveredPages);
    mixList(seed, f.leftOutPages);
    mixList(seed, f.secretPages);
    mixList(seed, f.linkPages);
    mixList(seed, f.unsureFieldPages);
    mixNames(seed, f.fieldNames);
    mixList(seed, f.xfaPages);
    mixList(seed, f.textLostPages);
    return seed;
}
