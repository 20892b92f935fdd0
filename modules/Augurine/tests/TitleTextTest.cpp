#include <gtest/gtest.h>

#include "PdfFixture.h"
#include "augurine/TitleText.h"

using namespace augurine;
using augurine::testing::pdfWithPages;

TEST(FirstPage, TextOfTheFirstPageOnly) {
    const std::string pdf = pdfWithPages({"Tenancy Agreement\nbetween Ann Smith and Bob Jones", "Second page words"});
    const auto text = TitleText::firstPage(pdf, 2500);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(TitleText::heading(*text), "Tenancy Agreement");
    EXPECT_NE(text->find("Bob Jones"), std::string::npos);
    EXPECT_EQ(text->find("Second"), std::string::npos);
    EXPECT_EQ(TitleText::firstPage(pdf, 7), "Tenancy");
    EXPECT_EQ(TitleText::firstPage(pdf, 0), "");
}

TEST(FirstPage, NoneWithoutEnoughText) {
    EXPECT_EQ(TitleText::firstPage(pdfWithPages({""}), 2500), std::nullopt);  // a scan without text
    EXPECT_EQ(TitleText::firstPage(pdfWithPages({"Abcdefg"}), 2500), std::nullopt);
    EXPECT_EQ(TitleText::firstPage(pdfWithPages({"Abcdefgh"}), 2500), "Abcdefgh");
    EXPECT_EQ(TitleText::firstPage(pdfWithPages({"", "Text on the second page"}), 2500), std::nullopt);
    EXPECT_EQ(TitleText::firstPage("not a PDF at all", 2500), std::nullopt);
    EXPECT_EQ(TitleText::firstPage("", 2500), std::nullopt);
    const std::string pdf = pdfWithPages({"Abcdefgh ijkl"});
    EXPECT_EQ(TitleText::firstPage(pdf.substr(0, pdf.size() / 3), 2500), std::nullopt);  // cut short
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
