#pragma once
// Pure text operations behind title suggestions: the text of a document's
// first page, cleaning a model's answer into an index title, a title line
// found in the page itself (the fallback), and whether a title is grounded in
// the page or the file name. Lengths count user-perceived characters; a letter
// is a character of the Unicode letter category, in any script. Thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace augurine::TitleText {

// The text of the first page of a PDF given as bytes, trimmed of white space
// and line breaks, cut to its first `limit` characters; none when the bytes
// do not open, there is no first page, or 7 characters or fewer remain.
std::optional<std::string> firstPage(std::string_view pdfBytes, std::int64_t limit);

// A model's answer made into a title: one line, quotes, asterisks, number
// signs, backticks and white space trimmed at both ends and trailing "." and
// ":" removed, again and again until nothing more goes, cut to at most 80
// characters.
std::string clean(std::string_view answer);

// The first of the page's first 12 non-empty lines that reads like a title,
// cleaned; none when no line does.
std::optional<std::string> heading(std::string_view pageText);

// Whether some run of at least 4 letters of the title occurs in the page text
// or the file name, ignoring case and diacritics.
bool isGrounded(std::string_view title, std::string_view pageText, std::string_view fileName);

}  // namespace augurine::TitleText
