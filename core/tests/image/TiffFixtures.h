#pragma once
// Multi-frame TIFF files written by hand (uncompressed RGB strips), so that a
// test can make a frame whose data is missing from the file.
#include <cstdint>
#include <string>
#include <vector>

namespace plenwick::tifftest {

struct Frame {
    int width = 1;
    int height = 1;
    unsigned char r = 0, g = 0, b = 0;  // one flat colour
    int orientation = 1;                // the TIFF orientation tag
    // The frame's strip points past the end of the file: libtiff cannot
    // read its pixels.
    bool damaged = false;
    // The size the directory declares instead (its data stays width x height):
    // a header that claims a huge image.
    int declaredWidth = 0;
    int declaredHeight = 0;
    // A reduced-resolution copy of a frame (NewSubfileType 1), not a frame.
    bool reduced = false;
};

namespace detail {
inline void le16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void le32(std::string& s, std::uint32_t v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
}
inline void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// One directory entry: a SHORT (type 3) value of one sits in the entry's
// first two bytes, anything else is a LONG or an offset.
struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};
// A directory's entry count and its entries.
inline void putEntries(std::string& out, const std::vector<Entry>& entries) {
    le16(out, static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        le16(out, e.tag);
        le16(out, e.type);
        le32(out, e.count);
        if (e.type == 3 && e.count == 1) {
            le16(out, e.value);
            le16(out, 0);
        } else {
            le32(out, e.value);
        }
    }
}
}  // namespace detail

// A little-endian TIFF of the frames, in order, one directory each.
inline std::string multiFrameTiff(const std::vector<Frame>& frames) {
    using detail::le16;
    using detail::le32;
    using detail::Entry;
    std::string out("II*\0", 4);
    std::size_t link = out.size();  // where the next directory's offset goes
    le32(out, 0);
    for (const Frame& f : frames) {
        const std::uint32_t bytes = static_cast<std::uint32_t>(f.width) * f.height * 3;
        const std::uint32_t pixels = static_cast<std::uint32_t>(out.size());
        for (std::uint32_t i = 0; i < bytes / 3; ++i) {
            out.push_back(static_cast<char>(f.r));
            out.push_back(static_cast<char>(f.g));
            out.push_back(static_cast<char>(f.b));
        }
        if (out.size() % 2) out.push_back('\0');
        const std::uint32_t bitsAt = static_cast<std::uint32_t>(out.size());
        for (int i = 0; i < 3; ++i) le16(out, 8);
        if (out.size() % 2) out.push_back('\0');
        const std::uint32_t ifd = static_cast<std::uint32_t>(out.size());
        detail::put32(out, link, ifd);
        const std::uint32_t stripAt = f.damaged ? 0x7FFFFFF0u : pixels;
        std::vector<Entry> entries{
            {256, 4, 1, static_cast<std::uint32_t>(f.declaredWidth ? f.declaredWidth : f.width)},
            {257, 4, 1, static_cast<std::uint32_t>(f.declaredHeight ? f.declaredHeight : f.height)},
            {258, 3, 3, bitsAt},
            {259, 3, 1, 1},  // no compression
            {262, 3, 1, 2},  // RGB
            {273, 4, 1, stripAt},
            {274, 3, 1, static_cast<std::uint32_t>(f.orientation)},
            {277, 3, 1, 3},
            {278, 4, 1, static_cast<std::uint32_t>(f.declaredHeight ? f.declaredHeight : f.height)},
            {279, 4, 1, bytes},
        };
        if (f.reduced) entries.insert(entries.begin(), Entry{254, 4, 1, 1});
        detail::putEntries(out, entries);
        link = out.size();
        le32(out, 0);
    }
    return out;
}

// A little-endian 16-bit CMYK TIFF in uncompressed tiles of 16 x 16, every
// pixel half black: a layout neither libtiff's RGBA reader nor the decoder's
// own 16-bit CMYK rows (strips only) read.
inline std::string tiledCmyk16Tiff(std::uint32_t w = 32, std::uint32_t h = 32) {
    using detail::le16;
    using detail::le32;
    using detail::Entry;
    const std::uint32_t tile = 16, across = (w + tile - 1) / tile, down = (h + tile - 1) / tile;
    const std::uint32_t tiles = across * down, tileBytes = tile * tile * 8;
    std::string out("II*\0", 4);
    le32(out, 0);  // the directory's offset, below
    const std::uint32_t data = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t i = 0; i < tiles * tile * tile; ++i)
        for (std::uint32_t c : {0u, 0u, 0u, 32896u}) le16(out, c);
    const std::uint32_t bits = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) le16(out, 16);
    const std::uint32_t offsets = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t i = 0; i < tiles; ++i) le32(out, data + i * tileBytes);
    const std::uint32_t counts = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t i = 0; i < tiles; ++i) le32(out, tileBytes);
    detail::put32(out, 4, static_cast<std::uint32_t>(out.size()));
    const std::vector<Entry> entries{
        {256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 4, bits}, {259, 3, 1, 1}, {262, 3, 1, 5},
        {277, 3, 1, 4}, {284, 3, 1, 1}, {322, 4, 1, tile}, {323, 4, 1, tile},
        {324, 4, tiles, tiles == 1 ? data : offsets}, {325, 4, tiles, tiles == 1 ? tileBytes : counts},
        {332, 3, 1, 1},
    };
    detail::putEntries(out, entries);
    le32(out, 0);
    return out;
}

// A little-endian TIFF with the entry of `tag` taken out of its first
// directory (the entries after it move up; the data they point to stays),
// as a writer that leaves out a field would write it.
inline std::string withoutTag(std::string tiff, std::uint16_t tag) {
    auto get = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(tiff[at + i]);
        return v;
    };
    const std::size_t ifd = get(4, 4);
    const std::uint32_t count = get(ifd, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = ifd + 2 + 12 * std::size_t(i);
        if (get(at, 2) != tag) continue;
        const std::size_t end = ifd + 2 + 12 * std::size_t(count) + 4;  // after the next directory's offset
        tiff.erase(at, 12);
        tiff.insert(end - 12, 12, '\0');
        tiff[ifd] = static_cast<char>((count - 1) & 0xFF);
        tiff[ifd + 1] = static_cast<char>((count - 1) >> 8);
        break;
    }
    return tiff;
}

}  // namespace plenwick::tifftest
