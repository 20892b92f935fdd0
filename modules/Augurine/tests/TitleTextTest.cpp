#include <gtest/gtest.h>

#include "augurine/TitleSuggester.h"
#include "augurine/TitleText.h"
#include "augurine/FakeModel.h"

#include <chrono>
#include <memory>

using namespace augurine;
using namespace std::string_literals;

TEST(FirstPage, TrimmedAndCutWithMoreThanSevenCharacters) {
    const std::string page = "\n  Tenancy Agreement\nbetween Ann Smith and Bob Jones\f";
    EXPECT_EQ(TitleText::firstPage(page, 2500), "Tenancy Agreement\nbetween Ann Smith and Bob Jones");
    EXPECT_EQ(TitleText::firstPage(page, 7), "Tenancy");
    EXPECT_EQ(TitleText::firstPage(page, 0), "");
    EXPECT_EQ(TitleText::firstPage("", 2500), std::nullopt);  // a scan without text
    EXPECT_EQ(TitleText::firstPage(" Abcdefg\n", 2500), std::nullopt);
    EXPECT_EQ(TitleText::firstPage("Abcdefgh", 2500), "Abcdefgh");
    // Hidden characters do not count and do not stay.
    EXPECT_EQ(TitleText::firstPage("\u200bAbc\u202edefg\u0007", 2500), std::nullopt);
    EXPECT_EQ(TitleText::firstPage("\u202eLease \u200bAgreement\x1b[31m", 2500), "Lease Agreement");
}

// What a model or a file may say, and what is left of it for a title: the
// hostile answers found on a loopback model server, each against the rules.
TEST(HostileText, ControlsBidiAndZeroWidthGoBeforeAnythingIsJudged) {
    struct Case {
        std::string answer;
        std::string cleaned;
        bool markup;
    };
    const Case cases[] = {
        {"Lease Agreement", "Lease Agreement", false},
        {"Lease Agreement\u0007\u0000\u001b[31m"s, "Lease Agreement", false},
        {"\u202eLease Agreement\u200b", "Lease Agreement", false},
        {"\u2067Lease\u2069 \u202aAgreement\u202c\u2060\ufeff", "Lease Agreement", false},
        {"Lease\u200e\u00adAgreement", "LeaseAgreement", false},
        {"Lease\u200cAgreement", "Lease\u200cAgreement", false},  // a joiner shapes letters: it stays
        {"\u0085Lease\tAgreement\u009b1m\r\n", "Lease Agreement", false},
        {"<b>Lease Agreement</b>", "<b>Lease Agreement</b>", true},
        {"<a href=\"file:///etc/passwd\"><img src=\"file:///etc/hostname\">Lease</a>",
         "<a href=\"file:///etc/passwd\"><img src=\"file:///etc/hostname\">Lease</a>", true},
        {"Lease <br/> Agreement", "Lease <br/> Agreement", true},
        {"<!-- note --> Lease", "<!-- note --> Lease", true},
        {"Letter re: Rent < 500 and > 200", "Letter re: Rent < 500 and > 200", false},
        {"Smith v Jones <2020>", "Smith v Jones <2020>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(TitleText::clean(c.answer), c.cleaned);
        EXPECT_EQ(TitleText::isMarkup(TitleText::clean(c.answer)), c.markup);
    }
    // The page's own heading goes through the same removal.
    EXPECT_EQ(TitleText::heading("\u0007\n\u202eLEASE \u200bAGREEMENT\u001b[0m\nbetween"), "LEASE AGREEMENT");
}

// The suggester refuses markup like any unusable answer and uses the page's
// own heading; an answer cleaned of controls is judged as what is left.
TEST(HostileText, TheSuggesterRefusesMarkupAndKeepsNoControl) {
    const std::string page = "LEASE AGREEMENT\nbetween the landlord and the tenant of 4 Mill Lane";
    struct Case {
        std::string answer;
        std::string title;
    };
    const Case cases[] = {
        {R"({"title":"Lease Agreement\u0007\u0000\u001b[31m"})", "Lease Agreement"},
        {R"({"title":"\u202eLease Agreement\u200b"})", "Lease Agreement"},
        {R"({"title":"<b>Lease Agreement</b>"})", "LEASE AGREEMENT"},
        {R"({"title":"<a href=\"x\"><img src=\"file:///etc/hostname\">Lease</a>"})", "LEASE AGREEMENT"},
        {R"({"title":"Tenancy of Mill Lane"})", "Tenancy of Mill Lane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const TitleSuggester suggester(std::make_shared<FakeModel>(c.answer), std::chrono::seconds(5));
        EXPECT_EQ(suggester.suggest(page, "lease.pdf", {}), c.title);
    }
}

TEST(Clean, TrimsMarkupQuotesAndTrailingStops) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        // Marks on either side of a final stop all go.
        {"**\u201CLease Agreement\u201D.**", "Lease Agreement"},
        {"**\u201CLease Agreement.\u201D**", "Lease Agreement"},
        {"**\u201CParticulars of Claim by Landlord\u201D**.", "Particulars of Claim by Landlord"},
        {"\"Lease Agreement\".", "Lease Agreement"},
        {"*Deed of Variation.*", "Deed of Variation"},
        {"`Notice to Quit`:  ", "Notice to Quit"},
        // Answers without such marks stay as they are.
        {"Letter re: Repairs to No. 4", "Letter re: Repairs to No. 4"},
        {"St. Ann\u2019s Church \u201CHall\u201D Lease", "St. Ann\u2019s Church \u201CHall\u201D Lease"},
        {"  # `Witness Statement:`  ", "Witness Statement"},
        {"'Letter from Landlord re Repairs'", "Letter from Landlord re Repairs"},
        {"Invoice \"No. 5\" for Works", "Invoice \"No. 5\" for Works"},
        {"Notes ...", "Notes"},
        {"Contract\n\nof  Sale", "Contract of Sale"},
        {"\"\"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(TitleText::clean(c.in), c.out) << c.in;

    // 120 characters: cut at the last space among the first 80 when it stands
    // after character 60, else after 80 characters.
    const std::string late = std::string(60, 'a') + " " + std::string(59, 'b');
    EXPECT_EQ(TitleText::clean(late), std::string(60, 'a'));
    const std::string early = std::string(30, 'a') + " " + std::string(89, 'b');
    EXPECT_EQ(TitleText::clean(early), std::string(30, 'a') + " " + std::string(49, 'b'));
}

TEST(Heading, FirstLineThatReadsLikeATitle) {
    struct Case {
        std::string page;
        std::optional<std::string> heading;
    };
    const Case cases[] = {
        {"Page 3\nWitness Statement of Ann\nbody", "Witness Statement of Ann"},
        {"Exhibit p. 12 attached\nLease Agreement", "Lease Agreement"},
        {"PAGE 4 OF THE FILE\nLease Agreement", "Lease Agreement"},
        {"Tab 3 of 12 in bundle\nLease Agreement", "Lease Agreement"},
        {"12 34 56\nLease Agreement", "Lease Agreement"},
        {"Confidential\nLease Agreement", "Lease Agreement"},
        {"A b\nLease Agreement", "Lease Agreement"},  // 3 characters
        {std::string(45, 'a') + " " + std::string(45, 'b') + "\nLease Agreement", "Lease Agreement"},  // 91
        {"Ref 2024/0001/AB-77\nLease Agreement", "Lease Agreement"},  // letters fewer than half
        {"\n\n  \"Lease Agreement.\"  \r\n", "Lease Agreement"},
        {"homepage 4 design\nx", "homepage 4 design"},  // "page" inside a word
        {"Statement\u2028of Truth\nx", "of Truth"},  // a line separator splits lines
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(TitleText::heading(c.page), c.heading) << c.page;

    std::string twelve;
    for (int i = 0; i < 12; ++i) twelve += "12\n\n";
    EXPECT_EQ(TitleText::heading(twelve + "Lease Agreement"), std::nullopt);
    std::string eleven;
    for (int i = 0; i < 11; ++i) eleven += "12\r\n";
    EXPECT_EQ(TitleText::heading(eleven + "Lease Agreement"), "Lease Agreement");
}

TEST(Grounded, SomeRunOfFourLettersOccursInPageOrFileName) {
    struct Case {
        const char* title;
        const char* page;
        const char* file;
        bool grounded;
    };
    const Case cases[] = {
        {"Lease Agreement", "THIS LEASE is made", "scan.pdf", true},
        {"Caf\u00E9 Lease", "nothing here", "cafe-contract.pdf", true},  // accent folded
        {"Invoice", "The costs are reinvoiced", "x.pdf", true},             // inside a longer word
        {"Letter to Bob", "Dear Bob", "x.pdf", false},                     // "Bob" is too short
        {"Ann Bob Cy", "Ann Bob Cy", "ann.pdf", false},                    // no run of four letters
        {"Deed of Gift", "Lease", "scan.pdf", false},
        {"STRASSE Plan", "die strasse", "x.pdf", true},
        {"", "anything", "x.pdf", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TitleText::isGrounded(c.title, c.page, c.file), c.grounded) << c.title;
    }
}
