#include <gtest/gtest.h>

#include "PlanFixtures.h"
#include "plan/IndexListing.h"
#include "plan/Planner.h"

using namespace plenwick;
using namespace plenwick::testing;

TEST(IndexCSV, CellEscaping) {
    struct Row {
        std::string in, out;
    };
    const Row rows[] = {
        {"", ""},
        {"Lease", "Lease"},
        {"-5 mg dose", "'-5 mg dose"},
        {"-5", "-5"},
        {"-12", "-12"},
        {"+3.5", "+3.5"},
        {"-1e5", "-1e5"},
        {"-1E+05", "-1E+05"},
        {"-.5", "-.5"},
        {"+5.", "+5."},
        {"-0x1A", "-0x1A"},
        {"-0x1.8p3", "-0x1.8p3"},
        {"-inf", "-inf"},
        {"+Infinity", "+Infinity"},
        {"-NaN", "-NaN"},
        {"-", "'-"},
        {"+", "'+"},
        {"-.", "'-."},
        {"-1e", "'-1e"},
        {"-1.2.3", "'-1.2.3"},
        {"-0x", "'-0x"},
        {"-0x1p", "'-0x1p"},
        {"-1p3", "'-1p3"},
        {"- 5", "'- 5"},
        {"-5 ", "'-5 "},
        {"-infinit", "'-infinit"},
        {"=1", "'=1"},
        {"=TODAY()", "'=TODAY()"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"5-3", "5-3"},
        {" =1", " =1"},
        {"Lease, signed copy", "\"Lease, signed copy\""},
        {"The \"old\" deed", "\"The \"\"old\"\" deed\""},
        {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
        {"Line\rbreak", "\"Line\rbreak\""},
        {"Line\nbreak", "\"Line\nbreak\""},
        {"Line\r\nbreak", "\"Line\r\nbreak\""},
        {"\u00C9t\u00E9 \u2013 r\u00E9sum\u00E9", "\u00C9t\u00E9 \u2013 r\u00E9sum\u00E9"},
    };
    for (const Row& r : rows) EXPECT_EQ(IndexListing::csvCell(r.in), r.out) << r.in;
}

TEST(IndexCSV, HeaderAndOneRowPerDocument) {
    BundleProject p = project({section("Pleadings, filed", {doc("Claim", 3, "=TODAY()"), doc("Deed", 0)}),
                               section("", {doc("-5 mg dose", 1, "1 May")})});
    p.options.tabs.tabSheets = true;
    BundlePlan plan = Planner::plan(p, 1);
    const std::string expected =
        "Tab,Section,Document,Date,First page,Last page,Pages,Page count,Bundle page (PDF),Source file\r\n"
        "1,\"Pleadings, filed\",Claim,'=TODAY(),4,6,4\u20136,3,4,Claim.pdf\r\n"
        "2,,'-5 mg dose,1 May,8,8,8,1,8,'-5 mg dose.pdf\r\n";
    EXPECT_EQ(IndexListing::csv(p, plan), expected);
}

TEST(IndexCSV, EntriesWithoutNumbers) {
    // Numbering after the index; a document before it cannot exist, so give
    // the entry no numbers by hand as a plan of a numbering that starts later would.
    BundleProject p = project({section("", {doc("Claim", 2)})}, false, false);
    BundlePlan plan = Planner::plan(p, 0);
    plan.documents[0].firstNumber.reset();
    plan.documents[0].lastNumber.reset();
    plan.documents[0].reference.clear();
    EXPECT_EQ(IndexListing::csv(p, plan),
              "Tab,Section,Document,Date,First page,Last page,Pages,Page count,Bundle page (PDF),Source file\r\n"
              "1,,Claim,,,,,2,1,Claim.pdf\r\n");
}

TEST(IndexCSV, EmptyPlanAndForeignPlan) {
    const std::string header =
        "Tab,Section,Document,Date,First page,Last page,Pages,Page count,Bundle page (PDF),Source file\r\n";
    BundleProject empty = project({}, false, false);
    EXPECT_EQ(IndexListing::csv(empty, Planner::plan(empty, 0)), header);

    // A plan from another project: the entry's own cells stay, the project's are empty.
    BundleProject other = project({section("S", {doc("A", 1), doc("B", 2)})}, false, false);
    EXPECT_EQ(IndexListing::csv(empty, Planner::plan(other, 0)),
              header + "1,,,,1,1,1,1,1,\r\n2,,,,2,3,2\u20133,2,2,\r\n");
}

// The characters the window does not show: the bidirectional embeddings,
// overrides, isolates and marks, the zero-width characters, and the other
// characters Unicode says show nothing (soft hyphen, grapheme joiner,
// invisible operators, tags).
const char* const kHidden[] = {"\u202a", "\u202b", "\u202c", "\u202d", "\u202e", "\u2066", "\u2067",
                               "\u2068", "\u2069", "\u200b", "\u2060", "\ufeff", "\u200e", "\u200f",
                               "\u061c", "\u00ad", "\u034f", "\u2062", "\U000E0041"};

// A cell shows what the window shows: a hidden character goes, wherever it
// stands, also where it would hide a formula from the apostrophe.
TEST(IndexCSV, CellsLeaveOutWhatTheWindowDoesNotShow) {
    for (const char* h : kHidden) {
        SCOPED_TRACE(h);
        EXPECT_EQ(IndexListing::csvCell(std::string("Typed ") + h + "Reversed text" + h), "Typed Reversed text");
        EXPECT_EQ(IndexListing::csvCell(std::string(h) + "=1+1"), "'=1+1");
        EXPECT_EQ(IndexListing::csvCell(std::string(h) + "-5"), "-5");
        EXPECT_EQ(IndexListing::csvCell(std::string("Lease,") + h), "\"Lease,\"");
    }
    // Every origin: typed titles, the section, the file name as the file system gave it.
    BundleProject p = project({section("\u202eSection", {doc("\u2067Claim\u2069", 1, "1\u200b May")})}, false, false);
    p.sections[0].documents[0].fileName = "\u202efdp.evil.pdf";
    EXPECT_EQ(IndexListing::csv(p, Planner::plan(p, 0)),
              "Tab,Section,Document,Date,First page,Last page,Pages,Page count,Bundle page (PDF),Source file\r\n"
              "1,Section,Claim,1 May,1,1,1,1,1,fdp.evil.pdf\r\n");
}

// A line break of any kind keeps its cell inside double quotes, as CR and LF
// do, so that no reader ends the row there; those the bundle turns into line
// breaks and spreadsheets do not read as one (VT, FF, NEL, LS, PS) are
// written as line feeds.
TEST(IndexCSV, EveryLineBreakIsQuoted) {
    struct Case {
        const char* br;
        const char* written;
    };
    const Case cases[] = {{"\r", "\r"},     {"\n", "\n"},     {"\r\n", "\r\n"},   {"\v", "\n"},
                          {"\f", "\n"},     {"\u0085", "\n"}, {"\u2028", "\n"}, {"\u2029", "\n"},
                          {"\v\f", "\n\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.br)));
        const std::string line = std::string("Line") + c.br + "break";
        const std::string written = std::string("Line") + c.written + "break";
        EXPECT_EQ(IndexListing::csvCell(line), "\"" + written + "\"");
        EXPECT_EQ(IndexListing::csvCell("=" + line), "\"'=" + written + "\"");
    }
}

// A cell whose text shows nothing is empty, as the bundle treats it: no
// quoted blank lines for VT and FF, no apostrophe for a lone tab. A line
// feed shows (a title may be one on purpose).
TEST(IndexCSV, CellsThatShowNothingAreEmpty) {
    for (const char* nothing : {"\v\f", " \v ", "\t", "\u200e\u200f", "\u00ad", "\u3000\u2062", "\u200d"})
        EXPECT_EQ(IndexListing::csvCell(nothing), "") << ::testing::PrintToString(std::string(nothing));
    EXPECT_EQ(IndexListing::csvCell("\v\n"), "\"\n\n\"");
}

// A cell that starts with a tab or a carriage return may be read as a
// formula too, and would otherwise carry one past the guard.
TEST(IndexCSV, TabAndCarriageReturnStartAFormula) {
    struct Row {
        std::string in, out;
    };
    const Row rows[] = {
        {"\t=2", "'\t=2"},
        {"\t", ""},  // shows nothing: an empty cell
        {"\tLease", "'\tLease"},
        {"\r=2", "\"'\r=2\""},
        {"\r\n=2", "\"'\r\n=2\""},
        {"\u200b\t=2", "'\t=2"},   // a hidden character in front does not hide the tab
        {"\u202e\r=2", "\"'\r=2\""},
        {"\v=2", "\"\n=2\""},   // a line feed starts no formula
        {"Lease\t=2", "Lease\t=2"},
    };
    for (const Row& r : rows) EXPECT_EQ(IndexListing::csvCell(r.in), r.out) << ::testing::PrintToString(r.in);
}
