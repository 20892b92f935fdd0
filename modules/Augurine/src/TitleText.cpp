/*
 * Turns raw page text and model answers into titles, and judges whether a title can be used.
 * clean() strips decoration from one line, heading() looks for the first line of a page that reads
 * like a title and passes it through clean(), and isMarkup() and isGrounded() test a finished
 * title. Lengths are counted in user-perceived characters, while lines are split by code point.
 */
#include "augurine/TitleText.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

#include "base/Unicode.h"
#include "Unicode.h"
#include "augurine/AIText.h"

namespace augurine::TitleText {

std::optional<std::string> firstPage(std::string_view pageText, std::int64_t limit) {
    const std::string text = base::unicode::withoutHidden(pageText);
    const std::string_view trimmed = unicode::trimWhitespace(text);
    const unicode::Characters chars(trimmed);
    // Seven characters or fewer count as no text at all. A negative limit is raised to 0 and gives
    // an empty string, not nullopt.
    if (chars.size() <= 7) return std::nullopt;
    return std::string(chars.prefix(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0))));
}

namespace {

bool isTrimmed(std::string_view c) {
    static constexpr std::string_view set[] = {"\"", "'", "\u201C", "\u201D", "\u2018", "\u2019", "*", "#", "`"};
    for (std::string_view s : set) {
        if (c == s) return true;
    }
    return unicode::isWhitespace(c);
}

// A pattern that fails to compile or a search that fails counts as no match.
bool containsMatch(const icu::UnicodeString& text, const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), text, 0, status);
    if (U_FAILURE(status)) return false;
    const bool found = matcher.find(status);
    return U_SUCCESS(status) && found;
}

}  // namespace

// For "**Lease**." the first round takes the leading stars and the stop, leaving "Lease**"; the
// second takes the trailing stars; the third changes nothing and ends the loop. An answer made of
// nothing but such marks becomes empty.
std::string clean(std::string_view answer) {
    const std::string line = AIText::oneLine(base::unicode::withoutHidden(answer));
    const unicode::Characters chars(line);
    std::size_t from = 0;
    std::size_t to = chars.size();
    // Quotes and emphasis may stand on either side of a final stop
    // ("**Lease**." as well as "**Lease.**"): trim both until neither
    // removes anything. Every round but the last shortens the text.
    for (std::size_t length = to - from + 1; to - from < length;) {
        length = to - from;
        while (from < to && isTrimmed(chars.at(from))) ++from;
        while (to > from && isTrimmed(chars.at(to - 1))) --to;
        while (to > from && (chars.at(to - 1) == "." || chars.at(to - 1) == ":")) --to;
    }
    return AIText::clip(chars.slice(from, to), 80);
}

// The lines are views into text, which must therefore outlive them. At most the first 12 non-empty
// lines are looked at, and a line of blanks counts as one of them.
std::optional<std::string> heading(std::string_view input) {
    const std::string text = base::unicode::withoutHidden(input);
    // Non-empty lines, split at every kind of line break.
    std::vector<std::string_view> lines;
    {
        std::size_t start = 0;
        std::size_t i = 0;
        while (i < text.size() && lines.size() < 12) {
            const std::size_t next = [&] {
                // Steps over UTF-8 continuation bytes (0x80 to 0xBF), so next is the start of the
                // following code point.
                std::size_t k = i + 1;
                while (k < text.size() && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) ++k;
                return k;
            }();
            if (unicode::isNewline(unicode::firstCodePoint(std::string_view(text).substr(i, next - i)))) {
                // In a CR LF pair the LF finds i equal to start, so the pair adds no empty line.
                if (i > start) lines.push_back(std::string_view(text).substr(start, i - start));
                start = next;
            }
            i = next;
        }
        if (lines.size() < 12 && start < text.size()) lines.push_back(std::string_view(text).substr(start));
    }
    for (std::string_view line : lines) {
        const std::string candidate = AIText::oneLine(line);
        const unicode::Characters chars(candidate);
        const std::size_t n = chars.size();
        // Up to 90 characters are let through here, but clean() then clips to 80.
        if (n < 4 || n > 90) continue;
        int piecesWithLetter = 0;
        bool pieceHasLetter = false;
        std::size_t letters = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::string_view c = chars.at(k);
            if (c == " ") {
                if (pieceHasLetter) ++piecesWithLetter;
                pieceHasLetter = false;
                continue;
            }
            if (unicode::isLetter(c)) {
                ++letters;
                pieceHasLetter = true;
            }
        }
        if (pieceHasLetter) ++piecesWithLetter;
        // Two words with letters are needed: "Invoice 2024" has one and is passed over.
        if (piecesWithLetter < 2) continue;
        // At least half of the characters must be letters. "No 1234 / Re 5678" has 4 of 17 and is
        // passed over.
        if (2 * letters < n) continue;
        const std::string lowered = unicode::lower(candidate);
        const icu::UnicodeString lowerText =
            icu::UnicodeString::fromUTF8(icu::StringPiece(lowered.data(), static_cast<int32_t>(lowered.size())));
        // Skips page markers such as "page 3", "p. 3" and "3 of 12". The patterns are in lower
        // case, hence the lowered copy.
        if (containsMatch(lowerText, "(^|\\s)(p\\.|page)\\s*\\d+") || containsMatch(lowerText, "\\d+\\s+of\\s+\\d+")) {
            continue;
        }
        return clean(candidate);
    }
    return std::nullopt;
}

// Matches tags such as "<b>", "</p>" and "<!DOCTYPE html>", or the start of a comment. "a < b"
// does not match, since a letter must follow the bracket or its one mark.
bool isMarkup(std::string_view text) {
    const std::string valid = unicode::valid(text);
    const icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    return containsMatch(u, "<[/!?]?[A-Za-z][^<>]*>") || containsMatch(u, "<!--");
}

// Accepts a title that shares at least one whole run of four or more letters with the page or the
// file name, both folded. "Lease Deal" fits a page with "LEASE AGREEMENT" through "lease". The run
// may sit inside a longer word, and a title whose words all have fewer than four letters, such as
// "Tax", is refused.
bool isGrounded(std::string_view title, std::string_view pageText, std::string_view fileName) {
    std::string joined = unicode::valid(pageText);
    // The space keeps a run from matching across the end of the page and the start of the file
    // name.
    joined += ' ';
    joined += unicode::valid(fileName);
    const std::string haystackText = unicode::fold(joined);
    const unicode::Characters haystackChars(haystackText);
    std::vector<std::string_view> haystack;
    haystack.reserve(haystackChars.size());
    for (std::size_t i = 0; i < haystackChars.size(); ++i) haystack.push_back(haystackChars.at(i));

    const std::string foldedTitle = unicode::fold(unicode::valid(title));
    const unicode::Characters titleChars(foldedTitle);
    std::vector<std::string_view> run;
    auto runFound = [&] {
        if (run.size() < 4) return false;
        return std::search(haystack.begin(), haystack.end(), run.begin(), run.end()) != haystack.end();
    };
    for (std::size_t i = 0; i < titleChars.size(); ++i) {
        const std::string_view c = titleChars.at(i);
        if (unicode::isLetter(c)) {
            run.push_back(c);
            continue;
        }
        if (runFound()) return true;
        run.clear();
    }
    // A run that reaches the end of the title has no separator after it to trigger the check.
    return runFound();
}

}  // namespace augurine::TitleText
