#include <gtest/gtest.h>

#include "augurine/Negation.h"

using namespace augurine;
using Negation::Reach;

namespace {

std::vector<std::string> texts(const std::vector<Negation::Word>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(w.text);
    return out;
}

// The folded texts of the marked words.
std::vector<std::string> marked(const std::string& text, std::int64_t before, std::int64_t after, bool whole) {
    const auto words = Negation::words(text);
    std::vector<std::string> out;
    for (std::int64_t i : Negation::negatedIndices(text, before, after, whole)) {
        out.push_back(words[static_cast<std::size_t>(i)].text);
    }
    return out;
}

}  // namespace

TEST(NegationWords, TokenizerFoldsAndMarksBreaks) {
    const std::string text = "Don\u2019t go\u2014we can\u2019t.";
    const auto words = Negation::words(text);
    ASSERT_EQ(texts(words), (std::vector<std::string>{"don't", "go", "we", "can't"}));
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].period, i == 3) << i;
        EXPECT_EQ(words[i].breakAfter, i == 3 ? std::optional<char>('.') : std::nullopt) << i;
        EXPECT_EQ(words[i].capitalized, i == 0) << i;
    }
    EXPECT_EQ(text.substr(words[0].range.begin, words[0].range.end - words[0].range.begin), "Don\u2019t");
    EXPECT_EQ(text.substr(words[3].range.begin, words[3].range.end - words[3].range.begin), "can\u2019t");

    EXPECT_EQ(texts(Negation::words("well-known ends- and' rock-'n")),
              (std::vector<std::string>{"well-known", "ends", "and", "rock", "n"}));
    EXPECT_EQ(texts(Negation::words("M\u00E1s S\u00CD")), (std::vector<std::string>{"mas", "si"}));
    EXPECT_TRUE(Negation::words("").empty());
    EXPECT_TRUE(Negation::words(" ,.; ").empty());
    EXPECT_EQ(Negation::words("a , b").front().breakAfter, ',');
}

TEST(NegationCues, IdiomsAndPhrasesThatOnlyLookNegative) {
    for (const char* text : {"no problem", "no worries", "not only this", "no later than Friday", "No. 5 is fine",
                             "Tell him No.", "I like it but Sunday", "a day off", "Friday off request", "off we go",
                             ""}) {
        EXPECT_TRUE(Negation::scan(text).empty()) << text;
        EXPECT_FALSE(Negation::contains(text)) << text;
    }
}

TEST(NegationCues, CuesWithTheirReachAndWords) {
    struct Case {
        const char* text;
        std::int64_t first, last;
        Reach reach;
        bool closing;
    };
    const Case cases[] = {
        {"no 5", 0, 0, Reach::following, false},
        {"Is Monday OK? No.", 3, 3, Reach::preceding, true},
        {"Friday doesn't work", 1, 2, Reach::preceding, false},
        {"I can't make Friday", 1, 1, Reach::following, false},
        {"everything but Sunday", 1, 1, Reach::following, false},
        {"Mondays off", 1, 1, Reach::preceding, false},
        {"2 off", 1, 1, Reach::preceding, false},
        {"outside of Paris", 0, 1, Reach::following, false},
        {"outside Paris", 0, 0, Reach::following, false},
        {"no longer open", 0, 1, Reach::following, false},
        {"Friday is not possible", 2, 3, Reach::preceding, false},
        {"I'd rather not.", 2, 2, Reach::preceding, true},
        {"rather than Monday", 0, 1, Reach::following, false},
        {"apart from Bob", 0, 1, Reach::following, false},
        {"save weekends", 0, 0, Reach::following, false},
        {"todo menos el lunes", 1, 1, Reach::following, false},
        {"weekends excluded", 1, 1, Reach::preceding, false},
        {"sin reuniones", 0, 0, Reach::following, false},
    };
    for (const Case& c : cases) {
        const auto cues = Negation::scan(c.text);
        ASSERT_EQ(cues.size(), 1u) << c.text;
        EXPECT_EQ(cues[0].first, c.first) << c.text;
        EXPECT_EQ(cues[0].last, c.last) << c.text;
        EXPECT_EQ(cues[0].reach, c.reach) << c.text;
        EXPECT_EQ(cues[0].closing, c.closing) << c.text;
    }
    // "but not": "but" is a cue, and "not" is examined on its own.
    const auto cues = Negation::scan("anything but not Monday");
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].first, 1);
    EXPECT_EQ(cues[1].first, 2);
    const std::string text = "outside of Paris";
    EXPECT_EQ(Negation::scan(text)[0].range, (Negation::Range{0, 10}));
}

TEST(NegationScope, MarkedWords) {
    struct Case {
        const char* text;
        std::int64_t before, after;
        bool whole;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"Is Monday OK? No.", 0, 3, false, {"monday", "ok"}},
        {"Friday doesn't work", 0, 1, false, {"friday"}},
        {"I can't make Friday", 1, 0, false, {"make", "friday"}},
        {"I can't make Friday", 0, 0, false, {}},
        {"everything but Sunday", 1, 0, false, {"sunday"}},
        {"Mondays off", 0, 1, false, {"mondays"}},
        {"except New York City and Boston", 3, 0, false, {"new", "york", "city"}},
        {"no meetings on Friday, but calls are fine", 3, 0, true, {"meetings", "on", "friday"}},
        {"no meetings on Friday, but calls are fine", 3, 0, false, {"meetings"}},
        {"not on the Monday", 3, 0, false, {"monday"}},
        {"not on the Monday", 2, 0, false, {}},
        {"Monday. Not", 0, 3, false, {"monday"}},       // closing: reaches back across the sentence end
        {"Monday. No meetings", 0, 3, false, {}},        // "no" reaches forward only
        {"no meetings but calls", 3, 0, true, {"meetings"}},
        {"no, meetings", 3, 0, true, {}},               // a break right after the cue
        {"no meetings at all today", -2, 0, true, {}},  // before + 2 below 1
        {"no meetings at all today", -1, 0, true, {"meetings"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(marked(c.text, c.before, c.after, c.whole), c.words) << c.text << " before " << c.before;
    }
}

TEST(NegationTests, RangeAndPhrase) {
    const std::string text = "Is Monday OK? No.";
    EXPECT_TRUE(Negation::isNegated("Monday", text, 0, 3));
    EXPECT_TRUE(Negation::isNegated("monday ok", text, 0, 3));
    EXPECT_FALSE(Negation::isNegated("Tuesday", text, 0, 3));
    EXPECT_FALSE(Negation::isNegated("", text, 0, 3));
    EXPECT_FALSE(Negation::isNegated("Monday", text, 0, 0));
    EXPECT_FALSE(Negation::isNegated("Is Monday OK No too", text, 0, 3));

    const std::string meetings = "no meetings on Friday, but calls are fine";
    const std::size_t friday = meetings.find("Friday");
    EXPECT_TRUE(Negation::isNegated(Negation::Range{friday, friday + 6}, meetings, 3, 0, true));
    EXPECT_FALSE(Negation::isNegated(Negation::Range{friday, friday + 6}, meetings, 3, 0, false));
    // A range over part of a word targets that word; an empty range nothing.
    EXPECT_TRUE(Negation::isNegated(Negation::Range{friday + 2, friday + 3}, meetings, 3, 0, true));
    EXPECT_FALSE(Negation::isNegated(Negation::Range{friday, friday}, meetings, 3, 0, true));
    const std::size_t calls = meetings.find("calls");
    EXPECT_FALSE(Negation::isNegated(Negation::Range{calls, calls + 5}, meetings, 3, 0, true));
    // A range spanning several words is negated when any of them is.
    EXPECT_TRUE(Negation::isNegated(Negation::Range{0, meetings.size()}, meetings, 3, 0, false));
}
