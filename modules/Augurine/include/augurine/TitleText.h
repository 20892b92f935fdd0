#pragma once
// Pure text operations behind title suggestions: the text of a document's
// first page made ready, cleaning a model's answer into an index title, a
// title line found in the page itself (the fallback), whether an answer is
// markup, and whether a title is grounded in the page or the file name.
// Lengths count user-perceived characters; a letter is a character of the
// Unicode letter category, in any script. Thread-safe.
//
// Every text here comes from outside (a file, a model): control characters,
// bidirectional embeddings, overrides and isolates, and zero-width
// characters are removed from it before anything is judged
// (base::unicode::withoutHidden), so none of them reaches a title.
//
// The module reads no PDF itself: the application reads the first page's
// text through the core, which weighs the page before poppler sees it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace augurine::TitleText {

// The text of a document's first page (as the core read it), without hidden
// characters, trimmed of white space and line breaks, cut to its first
// `limit` characters; none when 7 characters or fewer remain.
std::optional<std::string> firstPage(std::string_view pageText, std::int64_t limit);

// A model's answer made into a title: one line, quotes, asterisks, number
// signs, backticks and white space trimmed at both ends and trailing "." and
// ":" removed, again and again until nothing more goes, cut to at most 80
// characters.
std::string clean(std::string_view answer);

// The first of the page's first 12 non-empty lines that reads like a title,
// cleaned; none when no line does.
std::optional<std::string> heading(std::string_view pageText);

// Whether the text holds an HTML or XML tag ("<b>", "</a>", "<img …/>",
// "<!-- …", "<?xml …"): an answer that is markup is no title.
bool isMarkup(std::string_view text);

// Whether some run of at least 4 letters of the title occurs in the page text
// or the file name, ignoring case and diacritics.
bool isGrounded(std::string_view title, std::string_view pageText, std::string_view fileName);

}  // namespace augurine::TitleText
