/*
 * Turns text into a single line, a shortened excerpt, or a copy without triple quotes and triple
 * backticks. The three public functions are independent and share no state. They pass their input
 * through unicode::valid first and do the rest of the work on its result.
 */
#include "augurine/AIText.h"

#include "Unicode.h"

namespace augurine::AIText {

std::string oneLine(std::string_view input) {
    const std::string text = unicode::valid(input);
    const unicode::Characters chars(text);
    std::string out;
    bool pendingSpace = false;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::string_view c = chars.at(i);
        // A space is noted here and written only before the next visible character, so white space
        // at either end vanishes and a run inside becomes one space.
        if (unicode::isWhitespace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        out.append(c);
    }
    return out;
}

std::string clip(std::string_view input, std::int64_t n) {
    const std::string text = unicode::valid(input);
    const unicode::Characters chars(text);
    if (n < 0) n = 0;
    const auto limit = static_cast<std::size_t>(n);
    if (chars.size() <= limit) return text;
    for (std::size_t i = limit; i-- > 0;) {
        if (chars.at(i) == " ") {
            // A cut at a space must keep more than half the limit: "hello world" cut to 8 gives
            // "hello", but cut to 10 gives "hello worl".
            if (i > limit / 2) return std::string(chars.prefix(i));
            break;
        }
    }
    return std::string(chars.prefix(limit));
}

namespace {

// Replaces every run of `from`, scanning from the left without overlap.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::string::npos; found = text.find(from, start)) {
        out.append(text, start, found - start);
        out.append(to);
        start = found + from.size();
    }
    out.append(text, start, std::string::npos);
    return out;
}

}  // namespace

// One pass over the quotes is not enough: nine in a row become three, and those become one.
std::string quoted(std::string_view input) {
    std::string text = unicode::valid(input);
    // Each pass shortens the text, so this ends.
    while (text.find("\"\"\"") != std::string::npos) text = replaceAll(std::move(text), "\"\"\"", "\"");
    // An apostrophe never makes a backtick, so one pass leaves no run of three.
    return replaceAll(std::move(text), "```", "'");
}

}  // namespace augurine::AIText
