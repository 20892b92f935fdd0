/*
 * Maps character indices to byte ranges of the caller's UTF-8 text, which must outlive the views;
 * indices past the end are clamped and give empty views.
 */
#include "Unicode.h"

namespace augurine::unicode {

Characters::Characters(std::string_view utf8) : text_(utf8), bounds_(base::unicode::characterBoundaries(utf8)) {}

std::string_view Characters::at(std::size_t i) const { return slice(i, i + 1); }

std::string_view Characters::slice(std::size_t from, std::size_t to) const {
    const std::size_t n = size();
    if (to > n) to = n;
    if (from > to) from = to;
    return text_.substr(bounds_[from], bounds_[to] - bounds_[from]);
}

}  // namespace augurine::unicode
