// Page and document findings, and their wording for messages.
#include <gtest/gtest.h>

#include <unordered_set>

#include "pdf/Findings.h"

using namespace plenwick;

// A finding can be worth reporting without being a refusal: links alone make a page non-empty but
// leave refused() false. The loops below set one field at a time on a fresh PageFindings, so no
// field can hide behind another.
TEST(Findings, EmptyAndRefused) {
    PageFindings none;
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(none.refused());

    PageFindings links;
    links.links = 2;
    EXPECT_FALSE(links.isEmpty());
    EXPECT_FALSE(links.refused());

    // The unary plus turns each captureless lambda into a plain function pointer. Without it every
    // lambda has its own type and the braced list has no common element type to loop over.
    for (auto set : {+[](PageFindings& f) { f.pendingRedaction = true; }, +[](PageFindings& f) { f.losesContent = true; },
                     +[](PageFindings& f) { f.secretField = true; }}) {
        PageFindings f;
        set(f);
        EXPECT_TRUE(f.refused());
        PDFFindings doc;
        // Refusal must survive folding: one refused page is enough to refuse the document.
        doc.add(f, 4);
        EXPECT_TRUE(doc.refused());
    }
    // A field name that is an empty string still counts as a finding, although names() leaves it
    // out of the wording.
    for (auto set : {+[](PageFindings& f) { f.showsHidden = true; }, +[](PageFindings& f) { f.coveredWords = true; },
                     +[](PageFindings& f) { f.leftOut = 1; }, +[](PageFindings& f) { f.unsureFields = 1; },
                     +[](PageFindings& f) { f.fieldNames = {""}; }, +[](PageFindings& f) { f.xfaForm = true; }}) {
        PageFindings f;
        set(f);
        EXPECT_FALSE(f.isEmpty());
        EXPECT_FALSE(f.refused());
    }

    PDFFindings doc;
    EXPECT_TRUE(doc.isEmpty());
    // Assigned directly because add() does not fill this list, as the last check of the next test
    // confirms.
    doc.textLostPages = {3};
    EXPECT_FALSE(doc.isEmpty());
    EXPECT_FALSE(doc.refused());
}

TEST(Findings, AddFoldsPagesIntoLists) {
    PageFindings a;
    a.pendingRedaction = true;
    a.showsHidden = true;
    // Zero counts must not list page 2 under leftOutPages or linkPages.
    a.leftOut = 0;
    a.links = 0;
    PageFindings b;
    b.losesContent = true;
    b.coveredWords = true;
    b.leftOut = 3;
    b.secretField = true;
    b.links = 1;
    b.unsureFields = 2;
    b.fieldNames = {"Name", "Name", "", "Date"};
    b.xfaForm = true;
    // Only names here, so page 6 appears in no page list.
    PageFindings c;
    c.fieldNames = {"Date", "Sign"};

    PDFFindings doc;
    doc.add(a, 2);
    doc.add(b, 5);
    doc.add(c, 6);
    doc.add(b, 5);  // the same page twice is listed twice
    EXPECT_EQ(doc.redactionPages, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(doc.lostPages, (std::vector<std::int64_t>{5, 5}));
    EXPECT_EQ(doc.hiddenPages, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(doc.coveredPages, (std::vector<std::int64_t>{5, 5}));
    EXPECT_EQ(doc.leftOutPages, (std::vector<std::int64_t>{5, 5}));
    EXPECT_EQ(doc.secretPages, (std::vector<std::int64_t>{5, 5}));
    EXPECT_EQ(doc.linkPages, (std::vector<std::int64_t>{5, 5}));
    EXPECT_EQ(doc.unsureFieldPages, (std::vector<std::int64_t>{5, 5}));
    // Unlike pages, names are kept once, in order of first appearance: b gives Name, "" and Date,
    // c adds only Sign, and the second b adds nothing.
    EXPECT_EQ(doc.fieldNames, (std::vector<std::string>{"Name", "", "Date", "Sign"}));
    EXPECT_EQ(doc.xfaPages, (std::vector<std::int64_t>{5, 5}));
    EXPECT_TRUE(doc.textLostPages.empty());
}

TEST(Findings, Wording) {
    // Pages are sorted and deduplicated, then runs of three or more become a range: 5, 1, 2, 3, 3,
    // 9, 10 gives 1–3, 5, 9, 10, with the pair 9, 10 written out. The INT64_MAX row guards against
    // overflow when looking for a page after the last.
    const std::pair<std::vector<std::int64_t>, std::string> lists[] = {
        {{5, 1, 2, 3, 3, 9, 10}, "1\u20133, 5, 9, 10"},
        {{4, 5, 6, 7}, "4\u20137"},
        {{7, 8}, "7, 8"},
        {{3, 4, 5, 6}, "3\u20136"},
        {{1, 3, 5}, "1, 3, 5"},
        {{2, 2, 2}, "2"},
        {{}, ""},
        {{INT64_MAX, INT64_MAX - 1, INT64_MAX - 2}, std::to_string(INT64_MAX - 2) + "\u2013" + std::to_string(INT64_MAX)},
    };
    for (const auto& [pages, text] : lists) EXPECT_EQ(PDFFindings::list(pages), text);

    EXPECT_EQ(PDFFindings::names({"Name", "", "Date"}), "\u201CName\u201D, \u201CDate\u201D");
    EXPECT_EQ(PDFFindings::names({"", ""}), "");
    // names() drops empty strings but keeps repeats; removing those is left to add().
    EXPECT_EQ(PDFFindings::names({"A", "A"}), "\u201CA\u201D, \u201CA\u201D");
}

TEST(Findings, HashingFollowsEquality) {
    PageFindings a, b;
    // The only difference between a and b, so equality has to compare fieldNames.
    b.fieldNames = {"x"};
    std::unordered_set<PageFindings> pages{a, b, a};
    EXPECT_EQ(pages.size(), 2u);
    PDFFindings p, q;
    q.add(b, 1);
    std::unordered_set<PDFFindings> docs{p, q, q};
    EXPECT_EQ(docs.size(), 2u);
}
