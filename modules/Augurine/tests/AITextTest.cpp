/*
 * Checks the three AIText helpers that prepare text for prompts and titles: oneLine() collapses
 * white space, clip() shortens by user-perceived characters, and quoted() breaks up runs of quotes
 * and backticks.
 */
#include <gtest/gtest.h>

#include "augurine/AIText.h"

using namespace augurine;

TEST(OneLine, CollapsesEveryKindOfWhiteSpace) {
    EXPECT_EQ(AIText::oneLine("  Lease\n\nAgreement\t"), "Lease Agreement");
    // CR LF leaves one space, and so do Unicode line separators, no-break and ideographic spaces,
    // vertical tabs and form feeds.
    EXPECT_EQ(AIText::oneLine("a\r\nb\u2028c\u0085d\u00A0e\u3000f\vg\fh"), "a b c d e f g h");
    EXPECT_EQ(AIText::oneLine(" \t\n "), "");
    EXPECT_EQ(AIText::oneLine(""), "");
}

TEST(Clip, CutsAtTheLastSpaceOnlyPastHalfTheLimit) {
    // 100 characters: a space after character 50, nothing after it.
    const std::string spaceAt50 = std::string(50, 'a') + " " + std::string(49, 'b');
    // The space follows 50 characters, more than half of 80, so the cut falls there and drops the
    // space.
    EXPECT_EQ(AIText::clip(spaceAt50, 80), std::string(50, 'a'));
    const std::string spaceAt30 = std::string(30, 'a') + " " + std::string(69, 'b');
    // Here the space follows only 30 characters, so the text is cut hard at 80: 30 + 1 + 49.
    EXPECT_EQ(AIText::clip(spaceAt30, 80), std::string(30, 'a') + " " + std::string(49, 'b'));
    EXPECT_EQ(AIText::clip("short text", 80), "short text");
    EXPECT_EQ(AIText::clip("abcdef", 0), "");
    EXPECT_EQ(AIText::clip("abcdef", -5), "");
    // Exactly half before the space does not count as more than half.
    EXPECT_EQ(AIText::clip("abcd efghij", 8), "abcd efg");
    EXPECT_EQ(AIText::clip("abcde fghij", 8), "abcde");
}

TEST(Clip, CountsUserPerceivedCharacters) {
    // "e" with a combining acute accent is one character of three bytes.
    std::string text;
    for (int i = 0; i < 10; ++i) text += "e\u0301";
    std::string expected;
    for (int i = 0; i < 4; ++i) expected += "e\u0301";
    EXPECT_EQ(AIText::clip(text, 4), expected);
    // The three emoji joined by U+200D count as one character, so a limit of 2 keeps them and the
    // "x".
    EXPECT_EQ(AIText::clip("\U0001F468\u200D\U0001F469\u200D\U0001F467xyz", 2), "\U0001F468\u200D\U0001F469\u200D\U0001F467x");
}

TEST(Quoted, NoRunOfThreeQuotesOrBackticksSurvives) {
    const std::string inputs[] = {R"(say """hi""")", R"(five """"" quotes)", R"(seven """"""" quotes)",
                                  std::string(40, '"'), "fence ```cpp", "``````", "\"\" and ``"};
    for (const std::string& in : inputs) {
        const std::string out = AIText::quoted(in);
        EXPECT_EQ(out.find("\"\"\""), std::string::npos) << in;
        EXPECT_EQ(out.find("```"), std::string::npos) << in;
    }
    // A run of three becomes one quote, and three backticks become one apostrophe, while pairs are
    // left as they are.
    EXPECT_EQ(AIText::quoted(R"(say """hi""")"), R"(say "hi")");
    EXPECT_EQ(AIText::quoted("fence ```cpp"), "fence 'cpp");
    EXPECT_EQ(AIText::quoted("``````"), "''");
    EXPECT_EQ(AIText::quoted("\"\" and ``"), "\"\" and ``");
    // One pass turns the first three of the five into one, which leaves three for the next pass.
    EXPECT_EQ(AIText::quoted(R"(five """"" quotes)"), R"(five " quotes)");
    // Seven: one pass leaves three quotes, which the next pass makes one.
    EXPECT_EQ(AIText::quoted(R"(seven """"""" quotes)"), R"(seven " quotes)");
    EXPECT_EQ(AIText::quoted(R"(end with """""""")"), R"(end with "")");
}
