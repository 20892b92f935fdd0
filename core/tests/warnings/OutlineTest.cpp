#include "render/Outline.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;
namespace BR = plenwick::BundleRenderer;

namespace {

using Handle = QPDFObjectHandle;

OutlineNode node(std::string title, std::int64_t page, std::vector<OutlineNode> children = {}) {
    return OutlineNode{std::move(title), page, std::move(children)};
}

// Links items as siblings under parent (the outline root or an item).
void hang(Handle parent, std::vector<Handle> items) {
    parent.replaceKey("/First", items.front());
    parent.replaceKey("/Last", items.back());
    parent.replaceKey("/Count", Handle::newInteger(static_cast<long long>(items.size())));
    for (std::size_t k = 0; k < items.size(); ++k) {
        items[k].replaceKey("/Parent", parent);
        if (k > 0) items[k].replaceKey("/Prev", items[k - 1]);
        if (k + 1 < items.size()) items[k].replaceKey("/Next", items[k + 1]);
    }
}

std::optional<std::vector<OutlineNode>> bookmarksOf(const std::string& bytes) {
    auto document = pdf::Document::open(bytes);
    if (!document) ADD_FAILURE() << "fixture does not open";
    return document ? BR::documentBookmarks(*document) : std::nullopt;
}

// Every way a bookmark names its page: an explicit destination, a name in the
// catalog's /Dests, a string in the /Names tree (behind /Kids, held in a /D
// dictionary), a GoTo action, and the ways that find no page of the document.
TEST(SourceBookmarks, DestinationsOfEveryKind) {
    fixtures::PdfBuilder b;
    std::vector<Handle> pages;
    for (int k = 0; k < 5; ++k) pages.push_back(b.addPage());
    const std::string p = b.ref(pages[3]);
    b.setCatalog("Dests", "<< /Third [" + b.ref(pages[2]) + " /Fit] >>");
    auto leaf = b.add("<< /Names [(aa) [" + b.ref(pages[0]) + " /Fit] (fifth) << /D [" + b.ref(pages[4]) +
                      " /XYZ 0 0 0] >>] /Limits [(aa) (fifth)] >>");
    b.setCatalog("Names", "<< /Dests << /Kids [" + b.ref(leaf) + "] >> >>");
    auto notAPage = b.add("<< /Type /Annot >>");

    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"/Dest [" + p + " /XYZ 0 792 0]", 3},
        {"/Dest << /D [" + p + " /Fit] >>", 3},
        {"/Dest /Third", 2},
        {"/Dest (fifth)", 4},
        {"/A << /S /GoTo /D [" + p + " /Fit] >>", 3},
        {"/A << /S /GoTo /D (fifth) >>", 4},
        {"/A << /S /GoTo /D /Third >>", 2},
        {"/Dest [1 /Fit]", 1},                         // a page index, as some writers give it
        {"", 0},                                       // no destination
        {"/A << /S /URI /URI (https://example.org) >>", 0},
        {"/Dest /Unknown", 0},                         // a name that is defined nowhere
        {"/Dest [" + b.ref(notAPage) + " /Fit]", 0},   // not one of the document's pages
        {"/Dest [99 /Fit]", 0},                        // an index beyond the pages
        {"/Dest []", 0},
        {"/Dest 12", 0},
    };
    std::vector<Handle> items;
    for (std::size_t k = 0; k < cases.size(); ++k)
        items.push_back(b.add("<< /Title (B" + std::to_string(k) + ") " + cases[k].first + " >>"));
    auto root = b.add("<< /Type /Outlines >>");
    hang(root, items);
    b.catalog().replaceKey("/Outlines", root);

    auto read = bookmarksOf(b.write());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ((*read)[k].title, "B" + std::to_string(k));
        EXPECT_EQ((*read)[k].page, cases[k].second) << cases[k].first;
        EXPECT_TRUE((*read)[k].children.empty());
    }
}

// Titles in UTF-16 and in PDFDocEncoding come out as UTF-8; a bookmark
// without a title, or with a title of another type, gets an empty one.
TEST(SourceBookmarks, Titles) {
    fixtures::PdfBuilder b;
    b.addPage();
    auto root = b.add("<< >>");
    hang(root, {b.add("<< /Title <FEFF004C00E9006100730065> >>"), b.add("<< /Title (Caf\\351) >>"), b.add("<< >>"),
                b.add("<< /Title /Name >>")});
    b.catalog().replaceKey("/Outlines", root);
    auto read = bookmarksOf(b.write());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 4u);
    EXPECT_EQ((*read)[0].title, "L\u00E9ase");
    EXPECT_EQ((*read)[1].title, "Caf\u00E9");
    EXPECT_EQ((*read)[2].title, "");
    EXPECT_EQ((*read)[3].title, "");
}

// Five levels in the source: the first four are kept.
TEST(SourceBookmarks, FourLevelsKept) {
    fixtures::PdfBuilder b;
    auto page = b.addPage();
    Handle parent = b.add("<< >>");
    b.catalog().replaceKey("/Outlines", parent);
    for (int level = 0; level < 5; ++level) {
        auto item = b.add("<< /Title (L" + std::to_string(level) + ") /Dest [" + b.ref(page) + " /Fit] >>");
        auto sibling = b.add("<< /Title (S" + std::to_string(level) + ") >>");
        hang(parent, {item, sibling});
        parent = item;
    }
    auto read = bookmarksOf(b.write());
    ASSERT_TRUE(read);
    const std::vector<OutlineNode> expected = {
        node("L0", 0, {node("L1", 0, {node("L2", 0, {node("L3", 0), node("S3", 0)}), node("S2", 0)}), node("S1", 0)}),
        node("S0", 0)};
    EXPECT_EQ(*read, expected);
}

// Hostile trees end: a /Next back to an earlier sibling, a /First back to an
// ancestor, and a long chain are read once each and bounded.
TEST(SourceBookmarks, CyclesAndLongChainsEnd) {
    {
        fixtures::PdfBuilder b;
        b.addPage();
        auto root = b.add("<< >>");
        auto a = b.add("<< /Title (A) >>");
        auto c = b.add("<< /Title (C) >>");
        hang(root, {a, c});
        c.replaceKey("/Next", a);   // back to the first sibling
        a.replaceKey("/First", a);  // its own child
        b.catalog().replaceKey("/Outlines", root);
        auto read = bookmarksOf(b.write());
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, (std::vector<OutlineNode>{node("A", 0), node("C", 0)}));
    }
    {
        // A name tree whose kids lead back to its root: the names it holds
        // are still found, and a name it lacks opens the first page.
        fixtures::PdfBuilder b;
        b.addPage();
        auto second = b.addPage();
        auto tree = b.add("<< /Names [(there) [" + b.ref(second) + " /Fit]] >>");
        tree.replaceKey("/Kids", Handle::newArray({tree}));
        b.setCatalog("Names", "<< /Dests " + b.ref(tree) + " >>");
        auto root = b.add("<< >>");
        hang(root, {b.add("<< /Title (T) /Dest (there) >>"), b.add("<< /Title (M) /Dest (missing) >>")});
        b.catalog().replaceKey("/Outlines", root);
        auto read = bookmarksOf(b.write());
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, (std::vector<OutlineNode>{node("T", 1), node("M", 0)}));
    }
    {
        fixtures::PdfBuilder b;
        b.addPage();
        auto root = b.add("<< >>");
        std::vector<Handle> items;
        for (std::size_t k = 0; k < BR::kMaxBookmarks + 10; ++k) items.push_back(b.add("<< >>"));
        // Three levels below the fourth item (and a fifth, never kept) take
        // three of the cap; beyond it: thirteen bookmarks and the two
        // children of the last.
        hang(items.back(), {b.add("<< >>"), b.add("<< >>")});
        Handle second = b.add("<< >>"), third = b.add("<< >>"), fourth = b.add("<< >>");
        hang(items[3], {second});
        hang(second, {third});
        hang(third, {fourth});
        hang(fourth, {b.add("<< >>")});
        hang(root, items);
        items.back().replaceKey("/Next", items[BR::kMaxBookmarks]);  // a loop is counted once
        b.catalog().replaceKey("/Outlines", root);
        const auto bytes = b.write();
        auto document = pdf::Document::open(bytes);
        ASSERT_TRUE(document);
        std::size_t leftOut = 0;
        auto read = BR::documentBookmarks(*document, &leftOut);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->size(), BR::kMaxBookmarks - 3);
        EXPECT_EQ(leftOut, 15u);
        // Without the count, the same bookmarks (read from a document of
        // their own: reading lets each item go).
        auto again = pdf::Document::open(bytes);
        ASSERT_TRUE(again);
        EXPECT_EQ(BR::documentBookmarks(*again)->size(), BR::kMaxBookmarks - 3);
    }
}

// Bytes the heap hands out now, over every thread's arena; 0 where another
// allocator stands in (the sanitizers').
long long heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

// A long outline is read whole (children, named destinations, a /Next that
// leads back ending the walk) and what its reading leaves held while the
// source stays open is about the bookmarks themselves: each item qpdf parsed
// used to stay in the source's document, some two kilobytes a bookmark. It is
// read in the source's own document, once: its items are emptied as read (a
// second reading finds none), and nothing else is touched, not even a page
// that a damaged outline names as a bookmark.
TEST(SourceBookmarks, ALongOutlineIsReadWithoutHoldingItsObjects) {
    fixtures::PdfBuilder b;
    std::vector<Handle> pages;
    for (int k = 0; k < 4; ++k) pages.push_back(b.addPage());
    b.setCatalog("Dests", "<< /Last [" + b.ref(pages[3]) + " /Fit] >>");
    constexpr std::size_t kTop = 6000;
    std::vector<Handle> items;
    std::vector<OutlineNode> expected;
    for (std::size_t k = 0; k < kTop; ++k) {
        const std::string title = "B" + std::to_string(k);
        const bool named = k % 7 == 0;
        items.push_back(b.add("<< /Title (" + title + ") /Dest " +
                              (named ? std::string("/Last") : "[" + b.ref(pages[k % 3]) + " /XYZ 0 792 0]") + " >>"));
        expected.push_back(node(title, named ? 3 : static_cast<std::int64_t>(k % 3)));
        if (k % 2 == 0) {
            std::vector<Handle> children;
            for (int c = 0; c < 3; ++c) {
                children.push_back(b.add("<< /Title (C" + std::to_string(c) + ") /Dest [" + b.ref(pages[c]) + " /Fit] >>"));
                expected.back().children.push_back(node("C" + std::to_string(c), c));
            }
            hang(items.back(), children);
        }
    }
    // A damaged outline's last item leads to a page (whose own /Next, none,
    // ends the walk) and back to the first item.
    auto root = b.add("<< /Type /Outlines >>");
    hang(root, items);
    items.back().replaceKey("/Next", pages[2]);
    pages[2].replaceKey("/Title", QPDFObjectHandle::newString("Page"));
    pages[2].replaceKey("/Next", items.front());
    expected.push_back(node("Page", 0));
    b.catalog().replaceKey("/Outlines", root);
    const std::size_t count = kTop + kTop / 2 * 3 + 1;

    auto document = pdf::Document::open(b.write());
    ASSERT_TRUE(document);
    const long long before = heapInUse();
    auto read = BR::documentBookmarks(*document);
    const long long held = heapInUse() - before;
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, expected);
    if (before > 0) {
        // The nodes themselves take 64 bytes each.
        EXPECT_LT(held / static_cast<long long>(count), 400) << "bytes held per bookmark";
    }
    EXPECT_EQ(BR::documentBookmarks(*document), std::nullopt);
    // The pages are as they were.
    ASSERT_EQ(document->pageCount(), 4);
    for (const auto& page : document->pages()) EXPECT_EQ(pdf::name(page, "Type"), "Page");
}

// A damaged outline whose /Next or /First leads out of it, to a page, the
// page tree, a page's resources or an annotation, reads what it finds there
// as bookmarks but leaves those objects as they are: only an item whose
// /Parent is the item (or root) being walked is emptied, within the cap and
// beyond it, where the rest is only counted.
TEST(SourceBookmarks, ObjectsOutsideTheOutlineAreNotEmptied) {
    auto intact = [](pdf::Document& document) {
        ASSERT_EQ(document.pageCount(), 2);
        auto tree = pdf::dictionary(*document.catalog(), "Pages");
        ASSERT_TRUE(tree);
        EXPECT_EQ(pdf::name(*tree, "Type"), "Pages");
        EXPECT_TRUE(tree->getKey("/Rotate").isInteger());
        for (const auto& page : document.pages()) EXPECT_EQ(pdf::name(page, "Type"), "Page");
        Handle page = document.pages().front();
        Handle resources = page.getKey("/Resources");
        EXPECT_EQ(resources.getKey("/Font").getKey("/F1").getKey("/BaseFont").unparse(), "/Helvetica");
        EXPECT_TRUE(resources.getKey("/ExtGState").getKey("/G").getKey("/CA").isNumber());
        EXPECT_EQ(page.getKey("/Annots").getArrayItem(0).getKey("/Subtype").unparse(), "/Text");
    };
    for (const bool beyondCap : {false, true}) {
        SCOPED_TRACE(beyondCap ? "beyond the cap" : "within the cap");
        fixtures::PdfBuilder b;
        b.pageTree().replaceKey("/Rotate", Handle::newInteger(90));
        auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        auto gs = b.add("<< /CA 0.5 >>");
        auto resources = b.add("<< /Font << /F1 " + b.ref(font) + " >> /ExtGState << /G " + b.ref(gs) + " >> >>");
        auto annot = b.add("<< /Subtype /Text /Rect [0 0 10 10] /Contents (note) >>");
        auto first = b.addPage("BT /F1 12 Tf 72 700 Td (Hello) Tj ET", b.ref(resources),
                               "/Annots [" + b.ref(annot) + "]");
        auto second = b.addPage();
        auto root = b.add("<< >>");
        std::vector<Handle> items;
        const std::size_t n = beyondCap ? BR::kMaxBookmarks + 10 : 6;
        for (std::size_t k = 0; k < n; ++k) items.push_back(b.add("<< >>"));
        hang(root, items);
        const std::size_t at = n - 6;
        items[at].replaceKey("/First", b.pageTree());
        items[at + 1].replaceKey("/First", first);
        items[at + 2].replaceKey("/First", resources);
        items[at + 3].replaceKey("/First", annot);
        items[at + 4].replaceKey("/First", gs);
        items[at + 5].replaceKey("/Next", second);
        b.catalog().replaceKey("/Outlines", root);
        auto document = pdf::Document::open(b.write());
        ASSERT_TRUE(document);
        intact(*document);
        const QPDFObjGen front = document->catalog()->getKey("/Outlines").getKey("/First").getObjGen();
        std::size_t leftOut = 0;
        ASSERT_TRUE(BR::documentBookmarks(*document, &leftOut));
        intact(*document);
        // The items themselves were let go.
        EXPECT_TRUE(document->qpdf().getObject(front).isNull());
    }
}

TEST(SourceBookmarks, NoneWithoutAnOutlinesDictionaryOrItems) {
    {
        fixtures::PdfBuilder b;
        b.addPage();
        EXPECT_EQ(bookmarksOf(b.write()), std::nullopt);
    }
    {
        fixtures::PdfBuilder b;
        b.addPage();
        b.setCatalog("Outlines", "<< /Type /Outlines /Count 0 >>");
        EXPECT_EQ(bookmarksOf(b.write()), std::nullopt);
    }
    {
        // Items hang from a root that is not a dictionary: nothing is read.
        fixtures::PdfBuilder b;
        b.addPage();
        b.setCatalog("Outlines", "[<< /First << /Title (X) >> >>]");
        EXPECT_EQ(bookmarksOf(b.write()), std::nullopt);
    }
}

TEST(SourceBookmarks, ShiftedIntoPlanPagesAndCapped) {
    // A document of 10 pages whose first page is plan page 14.
    const std::vector<OutlineNode> own = {
        node("third", 2, {node("first", 0), node("tenth", 9)}),
        node("beyond", 12),
        node("far beyond", std::numeric_limits<std::int64_t>::max()),
        node("negative", -4),
    };
    const std::vector<OutlineNode> expected = {
        node("third", 16, {node("first", 14), node("tenth", 23)}),
        node("beyond", 23),
        node("far beyond", 23),
        node("negative", 14),
    };
    EXPECT_EQ(BR::shiftBookmarks(own, 14, 23), expected);
}

// A source's bookmark whose title shows nothing (hidden characters, blanks, VT
// and FF alone, or no title) gives no empty entry: its own bookmarks take its
// place, at any level.
TEST(SourceBookmarks, ThoseThatShowNothingGiveTheirPlaceToTheirChildren) {
    for (const char* nothing : {"", "\u200b", "\u202e", "\u2066\u2069", "\ufeff", "\u2060", "\v", "\f", " \t"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(nothing)));
        const std::vector<OutlineNode> own = {
            node("first", 0),
            node(nothing, 2, {node("second", 1, {node(nothing, 3)}), node(nothing, 4, {node("fifth", 4)})}),
            node(nothing, 5),
            node("last", 6),
        };
        const std::vector<OutlineNode> expected = {
            node("first", 14),
            node("second", 15),
            node("fifth", 18),
            node("last", 20),
        };
        EXPECT_EQ(BR::shiftBookmarks(own, 14, 23), expected);
    }
}

// A plan with a cover, an index, a titled section holding two documents and
// an untitled one holding a third, hand-made as the planner makes it.
BundlePlan planWithThreeDocuments(const Uuid& a, const Uuid& b, const Uuid& c) {
    BundlePlan plan;
    plan.documents = {DocumentEntry{a, 0, 0, "1", std::nullopt, 3, 6, 4, 7, "4-7"},
                      DocumentEntry{b, 0, 1, "2", std::nullopt, 7, 8, 8, 9, "8-9"},
                      DocumentEntry{c, 1, 0, "3", std::nullopt, 9, 12, 10, 13, "10-13"}};
    plan.outline = {node("Cover", 0), node("Index", 1),
                    node("Pleadings", 2, {node("Claim", 3), node("Defence", 7)}), node("Statement", 9)};
    return plan;
}

TEST(SourceBookmarks, SplicedBelowTheirDocuments) {
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), stranger = Uuid::random();
    const BundlePlan plan = planWithThreeDocuments(a, b, c);

    std::vector<OutlineNode> outline = plan.outline;
    BR::spliceBookmarks(outline, plan,
                        {{a, {node("Start", 0, {node("Deep", 2)}), node("Late", 8)}},
                         {c, {node("Annex", 1)}},
                         {stranger, {node("Lost", 0)}}});
    const std::vector<OutlineNode> expected = {
        node("Cover", 0), node("Index", 1),
        node("Pleadings", 2,
             {node("Claim", 3, {node("Start", 3, {node("Deep", 5)}), node("Late", 6)}), node("Defence", 7)}),
        node("Statement", 9, {node("Annex", 10)})};
    EXPECT_EQ(outline, expected);

    // No bookmarks: the plan's outline node for node.
    outline = plan.outline;
    BR::spliceBookmarks(outline, plan, {});
    EXPECT_EQ(outline, plan.outline);
}

}  // namespace
