/*
 * Finds words that deny something in English or Spanish text and works out which other words they
 * deny. The text is split into folded words, the word list is scanned for cues, and each cue then
 * marks word indices within its reach, before or after it. A range or phrase counts as negated
 * when at least one of its words is marked. The character range kept in each word links the
 * indices back to the text.
 */
#include "augurine/Negation.h"

#include <charconv>
#include <limits>
#include <unordered_set>

#include "Unicode.h"

namespace augurine::Negation {

namespace {

using WordSet = std::unordered_set<std::string_view>;

// The sets hold views of string literals, which live as long as the program. Entries must be
// spelled as foldedWord leaves words: lower case, with a straight apostrophe.
const WordSet& cueWords() {
    static const WordSet set{"never",  "except", "excluding", "without", "unless", "nor",     "neither",
                             "besides", "outside", "nothing",  "nobody",  "none",   "excepto", "salvo",
                             "sin",     "nada",    "nadie",    "ninguno", "ninguna", "tampoco"};
    return set;
}
const WordSet& postCueWords() {
    static const WordSet set{"excluded", "skipped", "excepted"};
    return set;
}
// After a negator these turn the cue backwards: "Mondays don't work" denies Mondays, not something
// after "work". "an" is here for phrases like "not an option".
const WordSet& predicateWords() {
    static const WordSet set{"work",     "works",   "possible", "included",   "available", "ok",     "okay", "good",
                             "suitable", "doable",  "convenient", "an",       "allowed",   "wanted", "needed",
                             "necessary", "suit",   "suits",    "fit",        "fits",      "go",     "option"};
    return set;
}
// Checked only after "no", so that "no problem" or "no rush" denies nothing.
const WordSet& idiomWords() {
    static const WordSet set{"rush",  "problem", "problems", "worries", "worry",    "hurry", "pressure",
                             "matter", "doubt",  "idea",     "prisa",   "problema", "pasa"};
    return set;
}
const WordSet& quantifierWords() {
    static const WordSet set{"anything", "anywhere", "anyone", "anybody", "everything", "everywhere",
                             "everyone", "all",      "any",    "every",   "nothing",    "nowhere"};
    return set;
}
const WordSet& spanishQuantifierWords() {
    static const WordSet set{"todos", "todo", "todas", "toda", "cualquier", "cualquiera", "nada", "nadie"};
    return set;
}
const WordSet& saveWords() {
    static const WordSet set{"monday",   "tuesday",    "wednesday", "thursday", "friday",   "saturday", "sunday",
                             "mondays",  "tuesdays",   "wednesdays", "thursdays", "fridays", "saturdays", "sundays",
                             "weekends", "weekend",    "weekdays",  "holidays", "for"};
    return set;
}
const WordSet& offTimeWords() {
    static const WordSet set{"mondays",  "tuesdays", "wednesdays", "thursdays", "fridays",  "saturdays", "sundays",
                             "monday",   "tuesday",  "wednesday",  "thursday",  "friday",   "saturday",  "sunday",
                             "weekends", "weekend",  "weekdays",   "holidays",  "mornings", "evenings",  "nights",
                             "afternoons", "noon",   "midnight",   "am",        "pm"};
    return set;
}
const WordSet& offVerbWords() {
    static const WordSet set{"drop", "dropped", "kick", "kicked", "log",   "logged", "sign", "signed",
                             "turn", "turned",  "take", "took",   "switch", "cut",   "pay",  "paid",
                             "show", "set",     "back", "write",  "written", "day",  "time", "fall",
                             "fell", "come",    "send", "sent",   "head",  "tip",    "top",  "clock"};
    return set;
}
// Skipped while looking for the denied word, though each still uses up a step of the allowed
// distance.
const WordSet& fillerWords() {
    static const WordSet set{"in",    "on",     "at",     "from",    "by",      "the",   "a",       "an",    "my",
                             "our",   "your",   "their",  "for",     "to",      "of",    "any",     "do",    "does",
                             "did",   "run",    "use",    "it",      "that",    "this",  "these",   "those", "sent",
                             "during", "before", "after", "until",   "with",    "via",   "inside",  "using", "be",
                             "is",    "are",    "was",    "were",    "will",    "would", "been",    "being", "also",
                             "too",   "all",    "work",   "or",      "and",     "nor",   "even",    "ever",  "done",
                             "deliver", "delivered", "start", "started", "it's", "there's", "i",   "we",    "me",
                             "us",    "see",    "saw",    "seen",    "look",    "find",  "come",    "came",  "can",
                             "could", "have",   "had",    "has",     "get",     "got",   "open",    "opened", "need",
                             "want",  "go",     "went",   "son",     "es",      "el",    "la",      "los",   "las",
                             "de",    "del",    "para",   "que",     "un",      "una",   "en",      "por"};
    return set;
}
const WordSet& offStopWords() {
    static const WordSet set{"request", "requests", "requested"};
    return set;
}
const WordSet& scopeStopWords() {
    static const WordSet set{"but", "pero", "sino", "instead", "rather"};
    return set;
}

bool letterOrNumber(std::string_view c) { return unicode::isLetter(c) || unicode::isNumber(c); }

bool isBreakMark(std::string_view c) {
    return c == "," || c == ";" || c == ":" || c == "." || c == "?" || c == "!";
}

bool endsSentenceMark(const std::optional<char>& mark) {
    return mark && (*mark == '.' || *mark == '?' || *mark == '!');
}

// Unlike in isBreakMark, a colon doesn't count, so a whole phrase runs on past it.
bool endsClauseMark(const std::optional<char>& mark) {
    return mark && (*mark == ',' || *mark == ';' || *mark == '.' || *mark == '?' || *mark == '!');
}

// Takes digits only, so a sign is refused, as is a value too large for a signed 64-bit integer.
// Empty text, which scanWords uses for a missing neighbour, is no number either.
bool isWholeNumber(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Turns the curly apostrophe, three bytes in UTF-8, into a plain one, so that "don’t" also ends in
// "n't" for scanWords.
std::string foldedWord(std::string_view characters) {
    std::string folded = unicode::lower(unicode::fold(unicode::valid(characters)));
    std::string out;
    out.reserve(folded.size());
    for (std::size_t i = 0; i < folded.size();) {
        if (folded.compare(i, 3, "\u2019") == 0) {
            out += '\'';
            i += 3;
        } else {
            out += folded[i++];
        }
    }
    return out;
}

}  // namespace

std::vector<Word> words(std::string_view text) {
    std::vector<Word> result;
    const unicode::Characters chars(text);
    const std::size_t n = chars.size();
    std::size_t i = 0;
    while (i < n) {
        while (i < n && !letterOrNumber(chars.at(i))) ++i;
        if (i >= n) break;
        const std::size_t start = i;
        std::size_t end = i;
        while (end < n) {
            const std::string_view c = chars.at(end);
            if (letterOrNumber(c)) {
                ++end;
            } else if ((c == "'" || c == "\u2019" || c == "-") && end + 1 < n && letterOrNumber(chars.at(end + 1))) {
                // An apostrophe or hyphen joins only when a letter or digit follows, so "don't" is
                // one word while a closing quote stays outside.
                ++end;
            } else {
                break;
            }
        }
        Word word;
        word.range = Range{chars.offset(start), chars.offset(end)};
        // Keeps the first mark before the next word, even if it doesn't touch this one: "Monday),
        // no" gives a comma.
        for (std::size_t k = end; k < n && !letterOrNumber(chars.at(k)); ++k) {
            if (isBreakMark(chars.at(k))) {
                word.breakAfter = chars.at(k)[0];
                break;
            }
        }
        word.period = end < n && chars.at(end) == ".";
        word.capitalized = unicode::isUppercase(chars.at(start));
        word.text = foldedWord(chars.slice(start, end));
        result.push_back(std::move(word));
        i = end;
    }
    return result;
}

namespace {

// Walks the words once and emits cues in text order without overlap, since each rule moves i past
// the words it consumed. The first rule that matches wins, so special cases such as "no later",
// "not only" and "no longer" must stay ahead of the general "no" and "not".
std::vector<Cue> scanWords(const std::vector<Word>& w) {
    std::vector<Cue> cues;
    const auto n = static_cast<std::int64_t>(w.size());
    // Neighbours beyond either end read as empty text, which is in none of the sets, so the rules
    // can look at them without bounds checks.
    auto text = [&](std::int64_t k) -> std::string_view {
        return k >= 0 && k < n ? std::string_view(w[static_cast<std::size_t>(k)].text) : std::string_view();
    };
    auto word = [&](std::int64_t k) -> const Word& { return w[static_cast<std::size_t>(k)]; };
    auto endsSentence = [&](std::int64_t k) { return k == n - 1 || endsSentenceMark(word(k).breakAfter); };
    auto cue = [&](std::int64_t first, std::int64_t last, Reach reach, bool closing = false) {
        cues.push_back(Cue{Range{word(first).range.begin, word(last).range.end}, reach, first, last, closing});
    };

    std::int64_t i = 0;
    while (i < n) {
        const std::string_view t = text(i);
        const std::string_view next = text(i + 1);
        const std::string_view previous = text(i - 1);
        const bool negator = t == "not" || t == "cannot" || endsWith(t, "n't");

        // This is a limit, not a denial: "no later than Friday" still allows Friday.
        if ((t == "no" || t == "not") && (next == "later" || next == "sooner")) { i += 2; continue; }
        if (t == "not" && next == "only") { i += 2; continue; }
        if (t == "no" && next == "longer") { cue(i, i + 1, Reach::following); i += 2; continue; }
        if (t == "no") {
            // "Friday? No." denies what came before. "No. 5" is kept out of this branch, because
            // its full stop belongs to the abbreviation.
            if (endsSentence(i) && !(word(i).period && isWholeNumber(next))) {
                // A capitalised "No" that follows another word without a mark between them is read
                // as part of a name and gives no cue.
                if (!(i > 0 && word(i).capitalized && !word(i - 1).breakAfter)) cue(i, i, Reach::preceding, true);
                i += 1;
                continue;
            }
            // "No. 5" and "No 5" are labels, while a lower-case "no 5" goes on and becomes a cue
            // for what follows.
            if (isWholeNumber(next) && (word(i).period || word(i).capitalized)) { i += 1; continue; }
            if (idiomWords().count(next)) { i += 1; continue; }
            if (predicateWords().count(next)) { cue(i, i + 1, Reach::preceding); i += 2; continue; }
            cue(i, i, Reach::following);
            i += 1;
            continue;
        }
        if (t == "not" && endsSentence(i)) { cue(i, i, Reach::preceding, true); i += 1; continue; }
        if (negator) {
            if (predicateWords().count(next)) { cue(i, i + 1, Reach::preceding); i += 2; continue; }
            cue(i, i, Reach::following);
            i += 1;
            continue;
        }
        // Taken before the single word "outside" in cueWords, so that "of" belongs to the cue and
        // uses up no distance.
        if (t == "outside" && next == "of") { cue(i, i + 1, Reach::following); i += 2; continue; }
        if (t == "excl" || cueWords().count(t)) { cue(i, i, Reach::following); i += 1; continue; }
        if (t == "menos" && spanishQuantifierWords().count(previous)) { cue(i, i, Reach::following); i += 1; continue; }
        if (postCueWords().count(t)) { cue(i, i, Reach::preceding); i += 1; continue; }
        // "Fridays off" and "Lisbon off" give a cue. "Turned off" doesn't despite its capital,
        // because offVerbWords holds the verb, and "Fridays off request" is ruled out by the word
        // after.
        if (t == "off" && i > 0 && !offStopWords().count(next) &&
            (offTimeWords().count(previous) || isWholeNumber(previous) ||
             (word(i - 1).capitalized && !offVerbWords().count(previous)))) {
            cue(i, i, Reach::preceding);
            i += 1;
            continue;
        }
        if ((t == "other" || t == "rather") && next == "than") { cue(i, i + 1, Reach::following); i += 2; continue; }
        if (t == "apart" && next == "from") { cue(i, i + 1, Reach::following); i += 2; continue; }
        if (t == "but" && (quantifierWords().count(previous) || next == "not")) {
            cue(i, i, Reach::following);
            i += 1;
            continue;
        }
        if (t == "save" && saveWords().count(next)) { cue(i, i, Reach::following); i += 1; continue; }
        i += 1;
    }
    return cues;
}

// Collects the indices denied by the cues. The limits are seen from the denied word: before is how
// far ahead of it a cue may stand, after how far behind it. So Reach::following uses before and
// Reach::preceding uses after. wholePhrase changes only the cues that reach forwards.
std::set<std::int64_t> scope(const std::vector<Word>& w, std::int64_t before, std::int64_t after, bool wholePhrase) {
    std::set<std::int64_t> marked;
    const auto n = static_cast<std::int64_t>(w.size());
    auto word = [&](std::int64_t k) -> const Word& { return w[static_cast<std::size_t>(k)]; };
    auto filler = [&](std::int64_t k) { return fillerWords().count(word(k).text) != 0; };

    for (const Cue& cue : scanWords(w)) {
        if (cue.reach == Reach::preceding) {
            // The nearest word that is no filler is the one denied. In "Mondays do not work" the
            // cue starts at index 2; "do" at distance 1 is skipped, and "mondays" at distance 2 is
            // marked if after is at least 2.
            for (std::int64_t j = cue.first - 1; j >= 0 && cue.first - j <= after; --j) {
                if (filler(j)) {
                    // An ordinary cue stays within its sentence. A closing one may cross the mark,
                    // so "Friday? No." reaches Friday.
                    if (!cue.closing && endsSentenceMark(word(j).breakAfter)) break;
                    if (j == 0) break;
                    continue;
                }
                if (!cue.closing && endsSentenceMark(word(j).breakAfter)) break;
                marked.insert(j);
                if (word(j).capitalized) {
                    // Pulls in up to two more capitalised words, so "New York excluded" marks
                    // both. A mark between words ends the run: in "Paris, London excluded" only
                    // London is marked.
                    for (std::int64_t k = j - 1; k >= 0 && k >= j - 2; --k) {
                        if (!word(k).capitalized || filler(k) || word(k).breakAfter) break;
                        marked.insert(k);
                    }
                }
                break;
            }
        } else if (!wholePhrase) {
            // Denies the first word that is no filler, plus up to two capitalised words right
            // after it: "not in New York" marks "new" and "york".
            for (std::int64_t j = cue.last + 1; j < n && j - cue.last <= before; ++j) {
                if (filler(j)) continue;
                marked.insert(j);
                for (std::int64_t k = j + 1; k < n && k <= j + 2; ++k) {
                    if (!word(k).capitalized || filler(k)) break;
                    marked.insert(k);
                }
                break;
            }
        } else {
            if (endsClauseMark(word(cue.last).breakAfter)) continue;
            // Two extra words leave room for fillers, which are marked and counted in this mode. A
            // limit within 2 of the largest 64-bit value is used as it is, since adding would
            // overflow.
            const std::int64_t limit = before > std::numeric_limits<std::int64_t>::max() - 2 ? before : before + 2;
            std::int64_t count = 0;
            // With before at 2 the limit is 4: "not on Friday but Monday" marks "on" and "friday",
            // then stops at "but".
            for (std::int64_t j = cue.last + 1; j < n && count < limit; ++j, ++count) {
                if (scopeStopWords().count(word(j).text)) break;
                marked.insert(j);
                if (endsClauseMark(word(j).breakAfter) || j == n - 1) break;
            }
        }
    }
    return marked;
}

// Maps the character range to the words it overlaps, even partly, and asks whether one of them is
// marked. Ranges are half-open, so a word that merely touches the edge is no target. An empty
// range, or one that covers no word, is not negated.
bool isNegatedWords(const std::vector<Word>& w, Range range, std::int64_t before, std::int64_t after,
                    bool wholePhrase) {
    if (range.begin >= range.end) return false;
    std::int64_t firstTarget = -1;
    std::int64_t lastTarget = -1;
    for (std::size_t k = 0; k < w.size(); ++k) {
        if (w[k].range.begin < range.end && range.begin < w[k].range.end) {
            if (firstTarget < 0) firstTarget = static_cast<std::int64_t>(k);
            lastTarget = static_cast<std::int64_t>(k);
        }
    }
    if (firstTarget < 0) return false;
    const std::set<std::int64_t> marked = scope(w, before, after, wholePhrase);
    // The set is sorted, so the first mark at or after firstTarget settles it: for targets 3 to 5
    // and marks 1 and 4 it finds 4, and 4 <= 5 means negated.
    const auto found = marked.lower_bound(firstTarget);
    return found != marked.end() && *found <= lastTarget;
}

}  // namespace

std::vector<Cue> scan(std::string_view text) { return scanWords(words(text)); }

// Also true for a cue that denies nothing: "No." alone is a cue with no word in its reach.
bool contains(std::string_view text) { return !scan(text).empty(); }

std::set<std::int64_t> negatedIndices(std::string_view text, std::int64_t before, std::int64_t after,
                                      bool wholePhrase) {
    return scope(words(text), before, after, wholePhrase);
}

bool isNegated(Range range, std::string_view text, std::int64_t before, std::int64_t after, bool wholePhrase) {
    return isNegatedWords(words(text), range, before, after, wholePhrase);
}

// Compares folded words, so case and the punctuation between words don't matter. The first place
// where the phrase occurs decides; later ones aren't looked at. A phrase without words is never
// negated.
bool isNegated(std::string_view phrase, std::string_view text, std::int64_t before, std::int64_t after) {
    const std::vector<Word> wanted = words(phrase);
    if (wanted.empty()) return false;
    const std::vector<Word> w = words(text);
    if (w.size() < wanted.size()) return false;
    for (std::size_t start = 0; start + wanted.size() <= w.size(); ++start) {
        bool match = true;
        for (std::size_t k = 0; k < wanted.size() && match; ++k) match = w[start + k].text == wanted[k].text;
        if (match) {
            const Range range{w[start].range.begin, w[start + wanted.size() - 1].range.end};
            return isNegatedWords(w, range, before, after, false);
        }
    }
    return false;
}

}  // namespace augurine::Negation
