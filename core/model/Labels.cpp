/*
 * Turns page numbers, page ranges and tab numbers into text, re-cases titles typed in capitals and
 * places a label's rectangle on a page. Page labels and page references share one routine for
 * Bates numbers, so under the same options a page's stamp and a reference to that page match digit
 * for digit.
 */
#include "model/Labels.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/Unicode.h"
#include "model/Text.h"

namespace plenwick::Labels {

std::optional<std::string> label(std::int64_t n, std::int64_t total, const PageLabelOptions& options) {
    switch (options.format) {
    case LabelFormat::number: return options.prefix + text::decimal(n);
    case LabelFormat::pageOf: return "Page " + text::decimal(n) + " of " + text::decimal(total);
    case LabelFormat::bates: return bates(n, options.prefix, options.digits);
    case LabelFormat::none: return std::nullopt;
    }
    return std::nullopt;
}

std::string bates(std::int64_t n, std::string_view prefix, std::int64_t digits) {
    const std::string number = text::decimal(n < 1 ? 0 : n);
    const std::int64_t width = std::clamp<std::int64_t>(digits, 0, maxBatesDigits);
    const auto length = static_cast<std::int64_t>(number.size());
    std::string out(prefix);
    // The test also guards the subtraction, since a negative difference would turn into a huge
    // unsigned count. With 6 digits, 12 gets four zeros; 1234567 gets none and stays whole.
    if (width > length) out.append(static_cast<std::size_t>(width - length), '0');
    out += number;
    return out;
}

std::string reference(std::int64_t first, std::int64_t last, const PageLabelOptions& options) {
    auto write = [&](std::int64_t n) {
        // Unlike label(), the plain number format leaves out the prefix here.
        return options.format == LabelFormat::bates ? bates(n, options.prefix, options.digits) : text::decimal(n);
    };
    if (first == last) return write(first);
    return write(first) + "\u2013" + write(last);
}

std::string tab(std::int64_t n, TabStyle style) {
    if (style == TabStyle::numbers) return text::decimal(n);
    // Bijective base 26. At most 14 letters for the largest 64-bit number.
    std::int64_t number = n < 1 ? 1 : n;
    std::array<char, 16> letters{};
    std::size_t begin = letters.size();
    for (;;) {
        const std::int64_t value = number - 1;  // never overflows: number >= 1
        // Letters come out last first, so the array is filled from its end. For 28, value 27 gives
        // B and leaves 1, then value 0 gives A: "AB".
        letters[--begin] = static_cast<char>('A' + value % 26);
        if (value <= 25) break;
        number = value / 26;
    }
    return std::string(letters.data() + begin, letters.size() - begin);
}

namespace {

const std::array<std::string_view, 10> smallWords{"of", "and", "the", "to", "for", "in", "on", "a", "an", "or"};

// The first user-perceived character (grapheme cluster) upper-cased by the
// full Unicode mapping (which may give several characters), the rest as is.
std::string capitalizeFirst(const std::string& word) {
    const std::vector<std::size_t> first = base::unicode::characterBoundaries(word, 1);
    return base::unicode::upper(std::string_view(word).substr(0, first.back())) +
           base::unicode::valid(std::string_view(word).substr(first.back()));
}

}  // namespace

std::string titleCase(std::string_view title) {
    const std::string trimmed = text::trimHorizontal(title);
    // A title that upper-casing would change already has lower case in it, so its capitals are
    // taken as intended.
    if (trimmed != text::toUpper(trimmed)) return trimmed;
    const std::string lower = text::toLower(trimmed);

    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos <= lower.size()) {
        // With no space left, find gives npos; the minimum makes that the end of the text, so the
        // last word is taken and the loop then stops.
        const std::size_t space = std::min(lower.find(' ', pos), lower.size());
        // Runs of spaces are dropped here, so capitalizeFirst never gets an empty word and the
        // result has single spaces.
        if (space > pos) words.push_back(lower.substr(pos, space - pos));
        pos = space + 1;
    }

    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        // A small word in first place is still capitalized.
        const bool small = i > 0 && std::find(smallWords.begin(), smallWords.end(), words[i]) != smallWords.end();
        out += small ? words[i] : capitalizeFirst(words[i]);
    }
    return out;
}

Rect stampRect(Size size, Rect page, StampPosition position, double margin) {
    double x = 0;
    switch (position) {
    case StampPosition::topLeft:
    case StampPosition::bottomLeft: x = page.minX() + margin; break;
    case StampPosition::topCenter:
    case StampPosition::bottomCenter: x = page.midX() - size.width / 2; break;
    case StampPosition::topRight:
    case StampPosition::bottomRight: x = page.maxX() - margin - size.width; break;
    }
    // For a 100 by 20 label at the top right of a 612 by 792 page at the origin, margin 36, x is
    // 476 and y is 736.
    const double y = isTop(position) ? page.maxY() - margin - size.height : page.minY() + margin;
    return Rect{x, y, size.width, size.height};
}

}  // namespace plenwick::Labels
