#pragma once
// Text operations for building prompts. Lengths and positions count
// user-perceived characters (extended grapheme clusters), never bytes.
#include <cstdint>
#include <string>
#include <string_view>

namespace augurine::AIText {

// Splits at every white-space character (line breaks of every kind included),
// drops the empty pieces and joins the rest with single spaces.
std::string oneLine(std::string_view text);

// A text of at most n characters unchanged; otherwise its first n characters,
// cut before the last space (U+0020) among them when more than n / 2
// characters stand before that space. Nothing is appended.
std::string clip(std::string_view text, std::int64_t n);

// Makes a text safe to put between two lines of three double quotes: runs of
// three double quotes become one double quote until none is left (so five or
// seven quotes cannot close the block either), then runs of three backticks
// become an apostrophe (so no code fence can open).
std::string quoted(std::string_view text);

}  // namespace augurine::AIText
