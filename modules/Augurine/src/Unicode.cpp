#include "Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace augurine::unicode {

namespace {

// One grapheme break iterator per thread, cloned from a shared prototype.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

}  // namespace

std::vector<std::size_t> boundaries(std::string_view utf8) {
    std::vector<std::size_t> bounds{0};
    if (utf8.empty()) return bounds;
    icu::BreakIterator* it = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    if (it == nullptr || U_FAILURE(status)) {
        // Without ICU's iterator, fall back to code points.
        if (ut != nullptr) utext_close(ut);
        const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
        const auto length = static_cast<std::int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
        std::int32_t i = 0;
        while (i < length) {
            U8_FWD_1(s, i, length);
            bounds.push_back(static_cast<std::size_t>(i));
        }
        return bounds;
    }
    it->setText(ut, status);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        bounds.push_back(static_cast<std::size_t>(b));
    }
    utext_close(ut);
    if (bounds.back() != utf8.size()) bounds.push_back(utf8.size());
    return bounds;
}

Characters::Characters(std::string_view utf8) : text_(utf8), bounds_(boundaries(utf8)) {}

std::string_view Characters::at(std::size_t i) const { return slice(i, i + 1); }

std::string_view Characters::slice(std::size_t from, std::size_t to) const {
    const std::size_t n = size();
    if (to > n) to = n;
    if (from > to) from = to;
    return text_.substr(bounds_[from], bounds_[to] - bounds_[from]);
}

}  // namespace augurine::unicode
