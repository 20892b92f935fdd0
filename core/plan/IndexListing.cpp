#include "plan/IndexListing.h"

#include <array>
#include <cstddef>

#include "base/Unicode.h"
#include "model/Text.h"

namespace plenwick::IndexListing {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view s, std::string_view lowerWord) {
    if (s.size() != lowerWord.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (lower(s[i]) != lowerWord[i]) return false;
    return true;
}

// Digits (hexadecimal or decimal) with at most one point, at least one digit;
// advances `i` past them.
bool mantissa(std::string_view s, std::size_t& i, bool hex) {
    std::size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (hex ? isHexDigit(s[i]) : isDigit(s[i])) {
            ++digits;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    return digits > 0;
}

// The whole text reads as a floating-point number in the C locale: an
// optional sign, then a decimal number with an optional exponent, a
// hexadecimal number with an optional binary exponent, or inf, infinity or
// nan in any case. Nothing may come before or after.
bool isNumber(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::string_view rest = s.substr(i);
    if (equalsIgnoringCase(rest, "inf") || equalsIgnoringCase(rest, "infinity") || equalsIgnoringCase(rest, "nan"))
        return true;
    bool hex = rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
    if (hex) i += 2;
    if (!mantissa(s, i, hex)) return false;
    if (i < s.size() && (hex ? (s[i] == 'p' || s[i] == 'P') : (s[i] == 'e' || s[i] == 'E'))) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t start = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i == start) return false;
    }
    return i == s.size();
}

void appendRow(std::string& out, const std::array<std::string, 10>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out += ',';
        out += csvCell(cells[i]);
    }
    out += "\r\n";
}

// Page count and one-based bundle page; empty for a plan whose numbers do not
// fit in 64 bits (no plan from the planner has such numbers).
std::string pageCount(const DocumentEntry& e) {
    std::int64_t n;
    if (__builtin_sub_overflow(e.lastPage, e.firstPage, &n) || __builtin_add_overflow(n, 1, &n)) return {};
    return text::decimal(n);
}

std::string bundlePage(const DocumentEntry& e) {
    std::int64_t n;
    if (__builtin_add_overflow(e.firstPage, 1, &n)) return {};
    return text::decimal(n);
}

// A line break of any kind (CR, LF, VT, FF, NEL, LS, PS): a reader may end a
// row at any of them unless the cell is quoted.
bool hasLineBreak(std::string_view text) {
    bool found = false;
    base::unicode::forEachScalar(text, [&](char32_t c) { found = found || base::unicode::isLineBreak(c); });
    return found;
}

// A first character that may make a spreadsheet read the cell as a formula:
// = + - @, and tab and carriage return, which some take as the start of one
// too (and which would otherwise let a formula walk past the guard).
bool startsLikeFormula(std::string_view text) {
    if (text.empty()) return false;
    switch (text[0]) {
    case '=': case '+': case '-': case '@': case '\t': case '\r': return true;
    default: return false;
    }
}

}  // namespace

std::string csvCell(std::string_view cellText) {
    // The cell holds what the window shows, whatever the text's origin: no
    // control character, no bidirectional control or zero-width character,
    // and every line break the bundle makes (VT, FF, NEL, LS, PS) as a line
    // feed, which spreadsheets read as one; the formula rule judges what is
    // left. A text that shows nothing is an empty cell, as it is empty in
    // the bundle.
    if (base::unicode::showsNothing(cellText)) return {};
    const std::string clean = base::unicode::withLineFeeds(base::unicode::withoutHidden(cellText));
    const std::string_view text = clean;
    std::string cell;
    if (startsLikeFormula(text) && !isNumber(text)) cell += '\'';
    cell += text;
    if (cell.find_first_of(",\"") == std::string::npos && !hasLineBreak(cell)) return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string csv(const BundleProject& project, const BundlePlan& plan) {
    std::string out;
    appendRow(out, {"Tab", "Section", "Document", "Date", "First page", "Last page", "Pages", "Page count",
                    "Bundle page (PDF)", "Source file"});
    auto number = [](const std::optional<std::int64_t>& n) { return n ? text::decimal(*n) : std::string(); };
    for (const DocumentEntry& entry : plan.documents) {
        const BundleSection* section = nullptr;
        const BundleDocument* document = nullptr;
        if (entry.section >= 0 && static_cast<std::size_t>(entry.section) < project.sections.size()) {
            section = &project.sections[static_cast<std::size_t>(entry.section)];
            if (entry.document >= 0 && static_cast<std::size_t>(entry.document) < section->documents.size())
                document = &section->documents[static_cast<std::size_t>(entry.document)];
        }
        appendRow(out, {entry.tab, section ? section->title : std::string(), document ? document->title : std::string(),
                        document ? document->date : std::string(), number(entry.firstNumber), number(entry.lastNumber),
                        entry.reference, pageCount(entry), bundlePage(entry), document ? document->fileName : std::string()});
    }
    return out;
}

}  // namespace plenwick::IndexListing
