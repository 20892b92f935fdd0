#pragma once
// Whether a word, a phrase or a stretch of a short text falls under a
// negation, in English and, for a few cues, Spanish ("not on Mondays",
// "except New York", "Friday doesn't work", "weekends off", "Is Monday OK?
// No."). Fixed rules, no language model: a tokenizer, a cue finder that marks
// each cue with the direction it reaches, and a scope step that marks the words
// each cue negates. Positions are byte offsets into the UTF-8 input; words are
// made of user-perceived characters. Every function is pure and thread-safe.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace augurine::Negation {

// A half-open range of byte offsets into the input text.
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const Range&) const = default;
};

enum class Reach { following, preceding };

struct Word {
    std::string text;  // folded: case and diacritics removed, lower case, ’ as '
    Range range;
    bool period = false;                 // the character right after the word is "."
    std::optional<char> breakAfter;      // first of , ; : . ? ! before the next word
    bool capitalized = false;            // the first character is upper case
    bool operator==(const Word&) const = default;
};

struct Cue {
    Range range;  // from the start of the first word to the end of the last
    Reach reach = Reach::following;
    std::int64_t first = 0;
    std::int64_t last = 0;
    bool closing = false;  // a "no" or "not" that ends its sentence
    bool operator==(const Cue&) const = default;
};

std::vector<Word> words(std::string_view text);
std::vector<Cue> scan(std::string_view text);
bool contains(std::string_view text);

// The indices of the words that some cue negates. `before` is how many words
// a forward-reaching cue may stand before its target, `after` how many a
// backward-reaching cue may stand after it.
std::set<std::int64_t> negatedIndices(std::string_view text, std::int64_t before, std::int64_t after, bool wholePhrase);

// Whether a word overlapping `range` is negated.
bool isNegated(Range range, std::string_view text, std::int64_t before, std::int64_t after, bool wholePhrase);
// Whether the first occurrence of the phrase (compared word by word, folded)
// is negated.
bool isNegated(std::string_view phrase, std::string_view text, std::int64_t before, std::int64_t after);

}  // namespace augurine::Negation
