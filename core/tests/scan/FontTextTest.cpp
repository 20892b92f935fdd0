#include "pdf/scan/FontText.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <memory>
#include <string>
#include <vector>

using namespace plenwick;
using FontText::SimpleFontTable;

namespace {

// Font dictionaries parsed from PDF syntax in a scratch document; "%CMAP%"
// in the font's text is replaced by a reference to a ToUnicode stream.
class Fonts {
public:
    Fonts() {
        qpdf_.emptyPDF();
        qpdf_.setSuppressWarnings(true);
    }
    QPDFObjectHandle font(const std::string& dict) { return QPDFObjectHandle::parse(&qpdf_, dict); }
    QPDFObjectHandle withCMap(std::string dict, const std::string& cmap) {
        auto stream = QPDFObjectHandle::newStream(&qpdf_, cmap);
        QPDFObjectHandle f = font(dict);
        f.replaceKey("/ToUnicode", stream);
        return f;
    }
    QPDFObjectHandle withBrokenCMap(const std::string& dict) {
        auto stream = QPDFObjectHandle::newStream(&qpdf_, "not flate data at all");
        stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
        QPDFObjectHandle f = font(dict);
        f.replaceKey("/ToUnicode", stream);
        return f;
    }
    QPDFObjectHandle withEmbeddedFile(const std::string& dict) {
        QPDFObjectHandle f = font(dict);
        f.getKey("/FontDescriptor").replaceKey("/FontFile2", QPDFObjectHandle::newStream(&qpdf_, "x"));
        return f;
    }

private:
    QPDF qpdf_;
};

std::string bfchar(const std::string& body) {
    return "/CIDInit /ProcSet findresource begin\n1 beginbfchar\n" + body + "\nendbfchar\nend\n";
}
std::string bfrange(const std::string& body) {
    return "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n1 beginbfrange\n" + body +
           "\nendbfrange\n";
}

std::string at(const SimpleFontTable& t, int code) { return t[code].value_or("<nothing>"); }

}  // namespace

TEST(GlyphNames, Table) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"A", "A"},
        {"a.sc", "a"},
        {".notdef", std::nullopt},
        {"...", std::nullopt},
        {"uni20AC", "\u20AC"},
        {"uni20ac", "\u20AC"},
        {"uni20AC0", std::nullopt},  // eight characters: neither uni nor u form is a scalar
        {"u1F600", "\U0001F600"},
        {"u0041", "A"},
        {"u110000", std::nullopt},
        {"uniD800", std::nullopt},
        {"eacute", "\u00E9"},  // composed, one scalar
        {"Aring", "\u00C5"},
        {"ncaron", "\u0148"},
        {"seven", "7"},
        {"zero.oldstyle", "0"},
        {"nbspace", " "},
        {"nonbreakingspace", " "},
        {"minus", "-"},
        {"fi", "fi"},
        {"ffl", "ffl"},
        {"quoteright", "\u2019"},
        {"Euro", "\u20AC"},
        {"germandbls", "\u00DF"},
        {"periodcentered", "\u00B7"},
        {"g123", std::nullopt},
        {"acute", std::nullopt},  // a suffix alone has no base letter
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FontText::unicodeForGlyphName(c.name), c.text) << c.name;
    }
}

TEST(CMapPieces, HexUnitsAndSections) {
    EXPECT_TRUE(FontText::hexUnits("041").empty());
    EXPECT_EQ(FontText::hexUnits("004100"), (std::vector<std::uint16_t>{0x0041}));
    EXPECT_EQ(FontText::hexUnits("D83DDE00"), (std::vector<std::uint16_t>{0xD83D, 0xDE00}));
    EXPECT_EQ(FontText::utf8FromUnits({0xD83D, 0xDE00}), "\U0001F600");
    EXPECT_EQ(FontText::utf8FromUnits({0xD83D}), "\uFFFD");

    auto s = FontText::sections("x BEGIN a END y BEGIN b BEGIN c END", "BEGIN", "END");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], " a ");
    EXPECT_EQ(s[1], " b ");  // no end word before the next begin: kept whole
    EXPECT_EQ(s[2], " c ");
}

TEST(ToUnicodeMap, BfcharAndBfrange) {
    Fonts fonts;
    const std::string t1 = "<< /Type /Font /Subtype /Type1 >>";
    struct Case {
        std::string cmap;
        std::vector<std::pair<int, std::optional<std::string>>> expect;
    };
    const Case cases[] = {
        // bfchar: one- and two-byte sources share keys; a later pair replaces.
        {bfchar("<01> <0041>\n<0042> <0062>\n<42> <0063>"), {{1, "A"}, {0x42, "c"}, {2, std::nullopt}}},
        // several pairs on one line, a trailing unpaired capture, spaced hex never matches
        {bfchar("<01><0041><02><0042> <03>"), {{1, "A"}, {2, "B"}, {3, std::nullopt}}},
        // spaced hex never matches, so the pairs shift: 01 takes 02 (too short: empty text)
        {bfchar("<01> <00 41>\n<02> <0042>"), {{1, ""}, {2, std::nullopt}}},
        // short and long destinations
        {bfchar("<05> <041>\n<06> <004100>\n<07> <D83DDE00>"), {{5, ""}, {6, "A"}, {7, "\U0001F600"}}},
        // sources of 65536 and above are skipped
        {bfchar("<10000> <0041>\n<09> <0042>"), {{0, std::nullopt}, {9, "B"}}},
        // bfrange, single destination incremented
        {bfrange("<20> <22> <0041>"), {{0x20, "A"}, {0x21, "B"}, {0x22, "C"}, {0x23, std::nullopt}}},
        // the last unit wraps
        {bfrange("<00> <01> <FFFF>"), {{0, "\uFFFF"}, {1, std::string("\0", 1)}}},
        // array form: extra destinations beyond hi are ignored, empty ones give empty text
        {bfrange("<10> <11> [<0061> <0062> <0063>]\n<30> <31> [<> <0078>]"),
         {{0x10, "a"}, {0x11, "b"}, {0x12, std::nullopt}, {0x30, ""}, {0x31, "x"}}},
        // a span of 4096 codes is refused; lo above hi is refused
        {bfrange("<0000> <1000> <0041>\n<05> <04> <0041>\n<50> <50> <0050>"),
         {{0, std::nullopt}, {5, std::nullopt}, {0x50, "P"}}},
        // codespace ranges of mixed widths are not read, only the bf sections
        {"2 begincodespacerange\n<00> <80>\n<8140> <FFFF>\nendcodespacerange\n" +
             bfchar("<41> <0041>\n<8140> <3000>"),
         {{0x41, "A"}, {0x8140, "\u3000"}}},
        // bfchar is read before bfrange, whatever the order in the file
        {bfrange("<41> <41> <0058>") + bfchar("<41> <0041>"), {{0x41, "X"}}},
    };
    for (const auto& c : cases) {
        auto map = FontText::toUnicodeMap(fonts.withCMap(t1, c.cmap));
        ASSERT_TRUE(map.has_value()) << c.cmap;
        for (const auto& [code, text] : c.expect) {
            auto it = map->find(static_cast<std::uint16_t>(code));
            std::optional<std::string> got;
            if (it != map->end()) got = it->second;
            EXPECT_EQ(got, text) << c.cmap << " code " << code;
        }
    }
    EXPECT_FALSE(FontText::toUnicodeMap(fonts.font(t1)));
    EXPECT_FALSE(FontText::toUnicodeMap(fonts.withCMap(t1, "no sections here")));
    EXPECT_FALSE(FontText::toUnicodeMap(fonts.withBrokenCMap(t1)));
}

TEST(ToUnicodeMap, HugeRangesAreBounded) {
    Fonts fonts;
    std::string body;
    for (int i = 0; i < 2000; ++i) body += "<0000> <0FFF> <0041>\n";
    auto map = FontText::toUnicodeMap(fonts.withCMap("<< /Subtype /Type0 >>", bfrange(body)));
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->size(), 4096u);
}

// A map that is missing, cannot be decoded or is empty: a composite font
// loses every code, a simple font keeps its encoding's text.
TEST(LostCodes, UnreadableMaps) {
    Fonts fonts;
    const std::string type0 = "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>";
    const std::string tt = "<< /Type /Font /Subtype /TrueType >>";
    for (const auto& font : {fonts.font(type0), fonts.withBrokenCMap(type0), fonts.withCMap(type0, "")}) {
        const FontText::LostCodes codes(font);
        EXPECT_FALSE(codes.none());
        for (int code : {0x0000, 0x0041, 0xFFFF}) EXPECT_TRUE(codes.lost(static_cast<std::uint16_t>(code))) << code;
    }
    for (const auto& font : {fonts.font(tt), fonts.withBrokenCMap(tt), fonts.withCMap(tt, "")})
        EXPECT_TRUE(FontText::LostCodes(font).none());
}

// Codes judged one by one: the codes named lose their text, every other
// code keeps it.
TEST(LostCodes, Table) {
    Fonts fonts;
    const std::string type0 = "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>";
    const std::string t1 = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    struct Case {
        std::string font;
        std::string cmap;  // empty: no ToUnicode
        std::vector<int> lost;
        std::vector<int> kept;
    };
    const Case cases[] = {
        // A composite font without a map loses every code; a simple one none.
        {type0, "", {0x0000, 0x0041, 0xFFFF}, {}},
        {t1, "", {}, {0x01, 0x41}},
        // A composite font's codes outside its map are lost, however good
        // the entries it has.
        {type0, bfchar("<0041> <0041>"), {0x0042, 0x0000}, {0x0041}},
        {type0, bfrange("<0100> <011F> <4E00>"), {0x00FF, 0x0120, 0x0041}, {0x0100, 0x011F}},
        // Only the control entry is lost; a simple font's other codes keep
        // their encoding, a composite font's codes outside the map are lost.
        {t1, bfchar("<01> <0001>"), {0x01}, {0x00, 0x41, 0xFF}},
        {type0, bfchar("<0001> <0001>\n<0041> <0041>"), {0x0001, 0x0042}, {0x0041}},
        // Ranges judged code by code, of any span, wrapping as the map reader.
        {type0, bfrange("<0000> <FFFF> <0000>\n<0041> <0041> <E000>"), {0x0000, 0x001F, 0x0041, 0xE000, 0xFFFD},
         {0x0009, 0x0020, 0x0042, 0xD83D, 0xFFFC}},
        {type0, bfrange("<0010> <0012> <FFFE>"), {0x0010, 0x0011, 0x0012, 0x0013}, {}},
        {t1, bfrange("<00> <FF> <F000>"), {0x00, 0x41, 0xFF}, {}},
        // A code is judged by the first unit of its text: control characters
        // other than white space, the private use area, U+FFFD and above are
        // lost; C1 controls and a surrogate pair's first half are not.
        {t1, bfchar("<01> <E000>\n<02> <0009>\n<03> <000A>\n<04> <0001>\n<05> <FFFD>\n<06> <D83DDE00>\n<07> <0085>"),
         {0x01, 0x04, 0x05}, {0x02, 0x03, 0x06, 0x07}},
        // A section on one line is read as any other; entries outside a
        // section are not read.
        {t1, "1 beginbfchar <01> <0001> endbfchar", {0x01}, {0x02}},
        {t1, "<01> <0001>\n" + bfchar("<02> <0041>"), {}, {0x01, 0x02}},
        // A two-unit destination keeps its first unit along the range.
        {type0, bfrange("<0000> <0003> <00410001>\n<0004> <0004> <0001>"), {0x0004}, {0x0000, 0x0003}},
        // Arrays: each code its own destination; an empty one is no loss.
        {type0, bfrange("<0000> <0002> [<0041> <> <E000>]"), {0x0002, 0x0003}, {0x0000, 0x0001}},
        // Ranges are read after single entries and replace them.
        {t1, bfchar("<41> <0041>") + bfrange("<41> <41> <0002>"), {0x41}, {0x42}},
        // A simple font's codes outside its map, from its encoding: a control
        // code named with a name that only numbers a glyph; the Symbol font's
        // own glyphs in the private use area (not once it has an encoding).
        {"<< /Subtype /Type1 /Encoding << /Differences [1 /g1 /glyph7 /alpha /lbag /.notdef 65 /g65] >> >>", "",
         {0x01, 0x02, 0x05}, {0x03, 0x04, 0x41}},
        {"<< /Subtype /Type1 /Encoding << /Differences [1 /g1 /alpha] >> >>", bfchar("<01> <0041>"), {}, {0x01}},
        {"<< /Subtype /Type1 /BaseFont /Symbol >>", "", {0x60, 0xE6, 0xFE}, {0x41, 0x61, 0xB7}},
        {"<< /Subtype /Type1 /BaseFont /Symbol /Encoding << /Differences [230 /parenleft] >> >>", "", {0xFE}, {0xE6}},
        {"<< /Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding >>", "", {}, {0xE6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font + " " + c.cmap);
        const FontText::LostCodes codes(c.cmap.empty() ? fonts.font(c.font) : fonts.withCMap(c.font, c.cmap));
        EXPECT_EQ(codes.none(), c.lost.empty());
        for (int code : c.lost) EXPECT_TRUE(codes.lost(static_cast<std::uint16_t>(code))) << code;
        for (int code : c.kept) EXPECT_FALSE(codes.lost(static_cast<std::uint16_t>(code))) << code;
    }
}

TEST(SimpleFontTable, StandardEncoding) {
    Fonts fonts;
    auto plain = fonts.font("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    auto loose = FontText::simpleFontTable(plain, false);
    auto strict = FontText::simpleFontTable(plain, true);
    EXPECT_EQ(at(loose, 0x41), "A");
    EXPECT_EQ(at(loose, 0x27), "\u2019");
    EXPECT_EQ(at(loose, 0x60), "\u2018");
    EXPECT_EQ(at(strict, 0x27), "\u2019");
    EXPECT_EQ(at(loose, 0x0A), "\n");
    EXPECT_EQ(at(strict, 0x0A), "<nothing>");
    EXPECT_EQ(at(strict, 0x7F), "<nothing>");
    EXPECT_EQ(at(strict, 0xE1), "<nothing>");
    // Above 0x7F the standard encoding is its own, not a code page.
    EXPECT_EQ(at(loose, 0xE1), "\u00C6");
    EXPECT_EQ(at(loose, 0xAE), "fi");
    EXPECT_EQ(at(loose, 0xD0), "\u2014");
    EXPECT_EQ(at(loose, 0xFB), "\u00DF");
    EXPECT_EQ(at(loose, 0xA4), "\u2044");

    auto named = FontText::simpleFontTable(
        fonts.font("<< /Subtype /Type1 /Encoding /StandardEncoding >>"), false);
    EXPECT_EQ(at(named, 0xF1), "\u00E6");
}

TEST(SimpleFontTable, CodePages) {
    Fonts fonts;
    auto win = FontText::simpleFontTable(fonts.font("<< /Subtype /TrueType /Encoding /WinAnsiEncoding >>"), true);
    auto mac = FontText::simpleFontTable(fonts.font("<< /Subtype /TrueType /Encoding /MacRomanEncoding >>"), true);
    auto winLoose = FontText::simpleFontTable(fonts.font("<< /Subtype /TrueType /Encoding /WinAnsiEncoding >>"), false);
    struct Case {
        int code;
        const char* win;
        const char* mac;
    };
    const Case cases[] = {
        {0x41, "A", "A"},
        {0x27, "'", "'"},
        {0x80, "\u20AC", "\u00C4"},
        {0x92, "\u2019", "\u00ED"},
        {0xA5, "\u00A5", "\u2022"},
        {0xDB, "\u00DB", "\u20AC"},
        {0xE9, "\u00E9", "\u00C8"},
        {0x81, "<nothing>", "\u00C5"},  // undefined in code page 1252
    };
    for (const auto& c : cases) {
        EXPECT_EQ(at(win, c.code), c.win) << c.code;
        EXPECT_EQ(at(mac, c.code), c.mac) << c.code;
    }
    EXPECT_EQ(at(winLoose, 0x81), "\u0081");  // the loose fallback
    EXPECT_EQ(at(win, 0x0A), "\n");
}

TEST(SimpleFontTable, EncodingsAndDifferences) {
    Fonts fonts;
    // Strict: a named encoding that is none of the three is unmapped.
    auto custom = FontText::simpleFontTable(fonts.font("<< /Subtype /Type1 /Encoding /PDFDocEncoding >>"), true);
    EXPECT_EQ(at(custom, 0x41), "<nothing>");
    auto customLoose = FontText::simpleFontTable(fonts.font("<< /Subtype /Type1 /Encoding /PDFDocEncoding >>"), false);
    EXPECT_EQ(at(customLoose, 0x41), "A");

    // Differences: integers set the code, names advance it, others are skipped.
    auto diff = FontText::simpleFontTable(
        fonts.font("<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding "
                   "/Differences [65 /B /C (x) /eacute 1 /unknownname 300 /A -1 /A] >> >>"),
        true);
    EXPECT_EQ(at(diff, 65), "B");
    EXPECT_EQ(at(diff, 66), "C");
    EXPECT_EQ(at(diff, 67), "\u00E9");
    EXPECT_EQ(at(diff, 68), "D");
    EXPECT_EQ(at(diff, 1), "<nothing>");
    EXPECT_EQ(at(diff, 0x80), "\u20AC");

    // A dictionary encoding without a base encoding is the standard one.
    auto noBase = FontText::simpleFontTable(fonts.font("<< /Subtype /Type1 /Encoding << /Differences [] >> >>"), false);
    EXPECT_EQ(at(noBase, 0x27), "\u2019");

    // Mac base encoding in a dictionary.
    auto macDict = FontText::simpleFontTable(
        fonts.font("<< /Subtype /Type1 /Encoding << /BaseEncoding /MacRomanEncoding >> >>"), true);
    EXPECT_EQ(at(macDict, 0x80), "\u00C4");
}

TEST(SimpleFontTable, SymbolicFonts) {
    Fonts fonts;
    const std::string symbolicTT =
        "<< /Subtype /TrueType /FontDescriptor << /Flags 4 >> /Encoding << /Differences [65 /A] >> >>";
    auto strictSym = FontText::simpleFontTable(fonts.font(symbolicTT), true);
    EXPECT_EQ(at(strictSym, 65), "<nothing>");
    auto looseSym = FontText::simpleFontTable(fonts.font(symbolicTT), false);
    EXPECT_EQ(at(looseSym, 65), "A");
    auto mapped = FontText::simpleFontTable(fonts.withCMap(symbolicTT, bfchar("<41> <0058>")), true);
    EXPECT_EQ(at(mapped, 65), "X");
    EXPECT_EQ(at(mapped, 66), "<nothing>");

    // A symbolic Type1 takes its differences even when strict (only TrueType skips them).
    auto sym1 = FontText::simpleFontTable(
        fonts.font("<< /Subtype /Type1 /FontDescriptor << /Flags 4 >> /Encoding << /Differences [65 /A] >> >>"),
        true);
    EXPECT_EQ(at(sym1, 65), "A");
    EXPECT_EQ(at(sym1, 66), "<nothing>");

    // Without a descriptor, Symbol by name is symbolic.
    auto symbol = FontText::simpleFontTable(fonts.font("<< /Subtype /Type1 /BaseFont /Symbol >>"), true);
    EXPECT_EQ(at(symbol, 0x41), "<nothing>");
    auto flagsOff = FontText::simpleFontTable(
        fonts.font("<< /Subtype /Type1 /BaseFont /Symbol /FontDescriptor << /Flags 32 >> >>"), true);
    EXPECT_EQ(at(flagsOff, 0x41), "A");

    // ZapfDingbats, not embedded: bullets everywhere, even over a ToUnicode map.
    const std::string zapf = "<< /Subtype /Type1 /BaseFont /ZapfDingbats >>";
    auto bullets = FontText::simpleFontTable(fonts.withCMap(zapf, bfchar("<41> <0058>")), true);
    EXPECT_EQ(at(bullets, 0x41), "\u2022");
    EXPECT_EQ(at(bullets, 0), "\u2022");
    auto embedded = FontText::simpleFontTable(
        fonts.withEmbeddedFile("<< /Subtype /Type1 /BaseFont /ZapfDingbats /FontDescriptor << /Flags 4 >> >>"),
        true);
    EXPECT_EQ(at(embedded, 0x41), "<nothing>");

    // Type3: nothing when strict, an ordinary table otherwise.
    const std::string type3 = "<< /Subtype /Type3 /Encoding << /Differences [65 /A] >> >>";
    auto t3 = FontText::simpleFontTable(fonts.withCMap(type3, bfchar("<41> <0058>")), true);
    EXPECT_EQ(at(t3, 0x41), "<nothing>");
    auto t3loose = FontText::simpleFontTable(fonts.font(type3), false);
    EXPECT_EQ(at(t3loose, 0x41), "A");
}

TEST(SimpleFontTable, WrongTypesCountAsAbsent) {
    Fonts fonts;
    auto odd = FontText::simpleFontTable(
        fonts.font("<< /Subtype 5 /Encoding 7 /FontDescriptor (x) /ToUnicode /Identity-H >>"), true);
    EXPECT_EQ(at(odd, 0x41), "A");  // standard
    EXPECT_EQ(at(odd, 0x27), "\u2019");
    EXPECT_TRUE(FontText::LostCodes(fonts.font("<< /Subtype /Type1 /ToUnicode 3 >>")).none());
}
