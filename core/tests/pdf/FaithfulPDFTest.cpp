// Opening source PDFs: refusals in their order, permissions from /P and /R.
#include <gtest/gtest.h>

#include <optional>
#include <memory>
#include <string>
#include <type_traits>

#include "pdf/FaithfulPDF.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;
using fixtures::Encryption;
using fixtures::PdfBuilder;
using fixtures::WriteOptions;
using Refusal = FaithfulPDF::Refusal;
using Printing = FaithfulPDF::Printing;

// open() is the only way to a reader: it answers a refusal as a value, so
// no caller has a throwing constructor to forget to catch.
static_assert(!std::is_constructible_v<FaithfulPDF, std::string, bool>);
static_assert(!std::is_constructible_v<FaithfulPDF, std::shared_ptr<const std::string>, bool>);

namespace {

// The refusal that opening gives, or none when the file opens.
std::optional<Refusal> refusalOf(const std::string& bytes, bool allowPrinting = false) {
    FaithfulPDF::Opened pdf = FaithfulPDF::open(bytes, allowPrinting);
    if (pdf) return std::nullopt;
    return pdf.error();
}

// A file of `pages` pages, encrypted when asked, with /NeedsRendering when given.
std::string make(std::optional<Encryption> encryption = {}, int pages = 1,
                 std::optional<bool> needsRendering = {}) {
    PdfBuilder b;
    for (int i = 0; i < pages; ++i) b.addPage("0 0 m 100 100 l S");
    if (needsRendering) b.setCatalog("NeedsRendering", *needsRendering ? "true" : "false");
    return b.write(WriteOptions{encryption});
}

Encryption noPrint(int R = 3) {
    Encryption e;
    e.R = R;
    e.print = false;
    return e;
}

Encryption locked(int R = 4) {
    Encryption e;
    e.R = R;
    e.user = "secret";
    return e;
}

}  // namespace

TEST(FaithfulPDF, RefusalsInOrder) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<Refusal> expected;
    };
    std::string good = make();
    const Case cases[] = {
        {"plain one-page file", good, std::nullopt},
        {"not a PDF", "hello, this is not a PDF at all", Refusal::unreadable},
        {"no bytes", "", Refusal::unreadable},
        {"header only", "%PDF-1.7\n", Refusal::unreadable},
        {"open password", make(locked()), Refusal::locked},
        {"open password, no pages", make(locked(), 0), Refusal::locked},
        {"open password, revision 2", make(locked(2)), Refusal::locked},
        {"open password, revision 6", make(locked(6)), Refusal::locked},
        {"certificate security handler", fixtures::patchPdf(make(Encryption{}), "/Filter /Standard", "/Filter /Adobe.PubSec"),
         Refusal::locked},
        {"unknown revision", fixtures::patchPdf(make(Encryption{}), "/R 4", "/R 9"), Refusal::locked},
        {"dynamic form", make({}, 1, true), Refusal::dynamicForm},
        {"dynamic form that is also restricted", make(noPrint(), 1, true),
         Refusal::dynamicForm},
        {"NeedsRendering false", make({}, 1, false), std::nullopt},
        {"no printing", make(noPrint()), Refusal::restricted},
        {"no printing and no pages", make(noPrint(), 0), Refusal::restricted},
        {"no pages", make({}, 0), Refusal::empty},
        {"page tree without kids",
         fixtures::rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 >>"}), Refusal::empty},
        {"no page tree", fixtures::rawPdf({"<< /Type /Catalog >>"}), Refusal::empty},
        {"a lone page as the page tree",
         fixtures::rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Page /MediaBox [0 0 9 9] >>"}),
         std::nullopt},
        {"empty user password, every permission", make(Encryption{}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(refusalOf(c.bytes), c.expected) << c.what;
}

TEST(FaithfulPDF, NeedsRenderingOfTheWrongTypeIsIgnored) {
    PdfBuilder b;
    b.addPage();
    b.setCatalog("NeedsRendering", "/true");
    EXPECT_EQ(refusalOf(b.write()), std::nullopt);
}

TEST(FaithfulPDF, PermissionTable) {
    // P as the signed 32-bit value; bits numbered from 1.
    auto without = [](std::initializer_list<int> bits) {
        std::uint32_t p = 0xFFFFFFFCu;
        for (int b : bits) p &= ~(1u << (b - 1));
        return static_cast<std::int32_t>(p);
    };
    struct Case {
        std::int32_t P;
        int R;
        int expected;
    };
    const Case cases[] = {
        {-4, 2, 255},
        {-4, 3, 255},
        {-4, 6, 255},
        {-3904, 3, 0},                       // bits 1-6 and 9-12 clear: nothing at all
        {-3904, 2, 0},
        {without({3}), 3, 255 - 1 - 2},      // no printing at all
        {without({12}), 3, 255 - 2},         // low-quality printing only
        {without({12}), 2, 255},             // bit 12 means nothing before revision 3
        {without({4}), 3, 255 - 4},          // assembly kept by bit 11
        {without({4, 11}), 3, 255 - 4 - 8},
        {without({4}), 2, 255 - 4 - 8},      // revision 2: bit 11 is not read
        {without({5}), 4, 255 - 16},         // accessibility kept by bit 10
        {without({5, 10}), 4, 255 - 16 - 32},
        {without({5}), 2, 255 - 16 - 32},
        {without({6}), 5, 255 - 64},         // form entry kept by bit 9
        {without({6, 9}), 5, 255 - 64 - 128},
        {without({6}), 2, 255 - 64 - 128},
        {without({9, 10, 11}), 3, 255},      // bits 9-11 alone take nothing away
    };
    for (const Case& c : cases)
        EXPECT_EQ(FaithfulPDF::permissions(c.P, c.R), c.expected) << "P " << c.P << " R " << c.R;

    EXPECT_EQ(FaithfulPDF::printingFor(255), Printing::high);
    EXPECT_EQ(FaithfulPDF::printingFor(255 - 2), Printing::low);
    EXPECT_EQ(FaithfulPDF::printingFor(255 - 1), Printing::none);
    EXPECT_EQ(FaithfulPDF::printingFor(2), Printing::none);
}

// Files encrypted by qpdf with each revision: what opens, how it prints, what
// is restricted, with and without allowPrinting.
TEST(FaithfulPDF, EncryptedFilesByRevision) {
    struct Case {
        const char* what;
        Encryption e;
        std::optional<Refusal> strict;  // allowPrinting false
        std::optional<Refusal> lenient;  // allowPrinting true
        Printing printing;               // when it opens leniently
        bool restricted;
    };
    auto enc = [](int R, auto change) {
        Encryption e;
        e.R = R;
        change(e);
        return e;
    };
    auto all = [](Encryption&) {};
    auto noCopy = [](Encryption& e) { e.extract = false; };
    auto lowPrint = [](Encryption& e) {
        e.printHigh = false;
        e.extract = false;
    };
    auto noPrinting = [](Encryption& e) { e.print = false; };
    auto noForms = [](Encryption& e) {
        e.annotate = false;
        e.fillForms = false;
    };
    const Case cases[] = {
        {"R2 all", enc(2, all), std::nullopt, std::nullopt, Printing::high, false},
        {"R2 no copying", enc(2, noCopy), Refusal::restricted, std::nullopt, Printing::high, true},
        {"R2 no printing", enc(2, noPrinting), Refusal::restricted, Refusal::restricted, Printing::none, false},
        {"R3 all", enc(3, all), std::nullopt, std::nullopt, Printing::high, false},
        {"R3 low printing", enc(3, lowPrint), Refusal::restricted, std::nullopt, Printing::low, true},
        {"R3 no printing", enc(3, noPrinting), Refusal::restricted, Refusal::restricted, Printing::none, false},
        {"R4 all", enc(4, all), std::nullopt, std::nullopt, Printing::high, false},
        {"R4 no copying", enc(4, noCopy), Refusal::restricted, std::nullopt, Printing::high, true},
        {"R5 no comments or forms", enc(5, noForms), Refusal::restricted, std::nullopt, Printing::high, true},
        {"R5 all", enc(5, all), std::nullopt, std::nullopt, Printing::high, false},
        {"R6 all", enc(6, all), std::nullopt, std::nullopt, Printing::high, false},
        {"R6 low printing", enc(6, lowPrint), Refusal::restricted, std::nullopt, Printing::low, true},
        {"R6 no printing", enc(6, noPrinting), Refusal::restricted, Refusal::restricted, Printing::none, false},
    };
    for (const Case& c : cases) {
        std::string bytes = make(c.e);
        EXPECT_EQ(refusalOf(bytes, false), c.strict) << c.what;
        EXPECT_EQ(refusalOf(bytes, true), c.lenient) << c.what;
        if (c.lenient) continue;
        auto opened = FaithfulPDF::open(bytes, true);
        ASSERT_TRUE(opened);
        FaithfulPDF& pdf = **opened;
        EXPECT_EQ(pdf.printing(), c.printing) << c.what;
        EXPECT_EQ(pdf.restricted(), c.restricted) << c.what;
        EXPECT_EQ(pdf.pageCount(), 1) << c.what;
    }
}

// Writers store /P as a signed or as an unsigned 32-bit number.
TEST(FaithfulPDF, UnsignedPermissionValue) {
    Encryption e;
    e.R = 3;
    e.printHigh = false;
    std::string bytes = make(e);
    auto doc = pdf::Document::open(bytes);
    ASSERT_TRUE(doc && doc->encryption());
    std::int32_t P = doc->encryption()->P;
    ASSERT_LT(P, 0);
    std::string unsignedP = std::to_string(static_cast<std::uint32_t>(P));
    std::string patched = fixtures::patchPdf(bytes, "/P " + std::to_string(P), "/P " + unsignedP);
    ASSERT_NE(patched.find("/P " + unsignedP), std::string::npos);

    auto reread = pdf::Document::open(patched);
    ASSERT_TRUE(reread && reread->encryption());
    EXPECT_EQ(reread->encryption()->P, P);
    auto opened = FaithfulPDF::open(patched, true);
    ASSERT_TRUE(opened);
    FaithfulPDF& pdf = **opened;
    EXPECT_EQ(pdf.printing(), Printing::low);
    EXPECT_TRUE(pdf.restricted());
}

TEST(FaithfulPDF, CountsPagesOfNestedTrees) {
    PdfBuilder b;
    b.addPage();
    auto node = b.addPagesNode();
    b.addPage("", "<< >>", "", node);
    auto inner = b.addPagesNode("", node);
    b.addPage("", "<< >>", "", inner);
    b.addPage("", "<< >>", "", inner);
    auto opened = FaithfulPDF::open(b.write(), false);
    ASSERT_TRUE(opened);
    FaithfulPDF& pdf = **opened;
    EXPECT_EQ(pdf.pageCount(), 4);
    EXPECT_EQ(pdf.printing(), Printing::high);
    EXPECT_FALSE(pdf.restricted());
    EXPECT_FALSE(pdf.hasLayers());
}

TEST(FaithfulPDF, PageTreeCycleIsCut) {
    // Object 3 lists itself among its kids, next to one page.
    std::string bytes = fixtures::rawPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Pages /Kids [3 0 R 2 0 R] /Parent 2 0 R /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
    });
    auto opened = FaithfulPDF::open(bytes, false);
    ASSERT_TRUE(opened);
    FaithfulPDF& pdf = **opened;
    EXPECT_EQ(pdf.pageCount(), 1);
}

// A tree beyond the walk's bounds is refused rather than read in part, saying
// which bound (both were once refused as unreadable): a chain of nodes deeper
// than the walk goes, and nodes that each list the next one twice (a page
// reached in 2^40 ways); the same shapes within the bounds open with their
// pages, the deepest with the root and its chain exactly as deep as is read.
TEST(FaithfulPDF, PageTreeBeyondItsBoundsIsRefused) {
    // Objects 3 on: `nodes` nodes, each listing the next `times` times, the
    // last one the page.
    auto tree = [](int nodes, int times) {
        std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
        for (int k = 3; k < 3 + nodes; ++k) {
            std::string kids;
            for (int t = 0; t < times; ++t) kids += std::to_string(k + 1) + " 0 R ";
            bodies.push_back("<< /Type /Pages /Parent " + std::to_string(k - 1) + " 0 R /Kids [" + kids + "] >>");
        }
        bodies.push_back("<< /Type /Page /Parent " + std::to_string(2 + nodes) + " 0 R /MediaBox [0 0 10 10] >>");
        return fixtures::rawPdf(bodies);
    };
    EXPECT_EQ(refusalOf(tree(pdf::kMaxPageTreeDepth, 1)), Refusal::pageTreeTooDeep);
    EXPECT_EQ(refusalOf(tree(40, 2)), Refusal::pageTreeTooLarge);
    auto deep = FaithfulPDF::open(tree(pdf::kMaxPageTreeDepth - 1, 1), false);
    ASSERT_TRUE(deep);
    EXPECT_EQ((*deep)->pageCount(), 1);
    auto shared = FaithfulPDF::open(tree(10, 2), false);
    ASSERT_TRUE(shared);
    EXPECT_EQ((*shared)->pageCount(), 1024);

    // One page listed under `a` nodes that each pass down resources of their
    // own, through `b` shared nodes that each pass down a media box of their
    // own: every listing but the first is a copy of the page.
    auto copies = [](int a, int b) {
        std::string outer, inner;
        for (int i = 0; i < a; ++i) outer += std::to_string(3 + i) + " 0 R ";
        for (int j = 0; j < b; ++j) inner += std::to_string(3 + a + j) + " 0 R ";
        std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [" + outer + "] >>"};
        for (int i = 0; i < a; ++i)
            bodies.push_back("<< /Type /Pages /Parent 2 0 R /Kids [" + inner + "] /Resources << /N " +
                             std::to_string(i) + " >> >>");
        for (int j = 0; j < b; ++j)
            bodies.push_back("<< /Type /Pages /Parent 3 0 R /Kids [" + std::to_string(3 + a + b) +
                             " 0 R] /MediaBox [0 0 100 " + std::to_string(100 + j) + "] >>");
        bodies.push_back("<< /Type /Page /Parent " + std::to_string(3 + a) + " 0 R >>");
        return fixtures::rawPdf(bodies);
    };
    static_assert(pdf::kMaxPageCopies == 256 * 256);
    auto most = FaithfulPDF::open(copies(256, 256), false);
    ASSERT_TRUE(most);
    EXPECT_EQ((*most)->pageCount(), 256 * 256);
    EXPECT_EQ(refusalOf(copies(257, 256)), Refusal::pageTreeTooLarge);
}

TEST(FaithfulPDF, LayersBuiltWhenThereIsOptionalContent) {
    PdfBuilder b;
    auto g = b.add("<< /Type /OCG /Name (A) >>");
    b.setCatalog("OCProperties", "<< /OCGs [" + PdfBuilder::ref(g) + "] /D << >> >>");
    b.addPage();
    auto opened = FaithfulPDF::open(b.write(), false);
    ASSERT_TRUE(opened);
    FaithfulPDF& pdf = **opened;
    EXPECT_TRUE(pdf.hasLayers());
}

// The encryption dictionary is read wherever the file keeps it: inline in the
// trailer, or with /P behind a reference.
TEST(FaithfulPDF, EncryptionDictionaryPlacement) {
    Encryption e;
    e.R = 3;
    e.extract = false;
    std::string bytes = make(e);
    auto doc = pdf::Document::open(bytes);
    ASSERT_TRUE(doc && doc->encryption());
    const std::string P = "/P " + std::to_string(doc->encryption()->P);

    // Inline: the trailer holds the dictionary itself.
    std::size_t ref = bytes.find("/Encrypt ");
    ASSERT_NE(ref, std::string::npos);
    std::string number = bytes.substr(ref + 9, bytes.find(' ', ref + 9) - ref - 9);
    std::size_t body = bytes.find("\n" + number + " 0 obj\n");
    ASSERT_NE(body, std::string::npos);
    std::size_t open = bytes.find("<<", body), close = bytes.find("\nendobj", body);
    std::string dict = bytes.substr(open, close - open);
    std::string inlined = fixtures::patchPdf(bytes, "/Encrypt " + number + " 0 R", "/Encrypt " + dict);
    ASSERT_NE(inlined, bytes);
    EXPECT_EQ(refusalOf(inlined), Refusal::restricted);
    auto inlinedPdf = FaithfulPDF::open(inlined, true);
    ASSERT_TRUE(inlinedPdf);
    EXPECT_TRUE((*inlinedPdf)->restricted());
    EXPECT_EQ((*inlinedPdf)->printing(), Printing::high);

    // /P as a reference to an integer object.
    std::string indirect = fixtures::patchPdf(bytes, P, "/P 99 0 R");
    indirect = fixtures::patchPdf(indirect, "\nxref\n", "\n99 0 obj\n" + P.substr(3) + "\nendobj\nxref\n");
    auto reread = pdf::Document::open(indirect);
    ASSERT_TRUE(reread && reread->encryption());
    EXPECT_EQ(reread->encryption()->P, doc->encryption()->P);
    auto indirectPdf = FaithfulPDF::open(indirect, true);
    ASSERT_TRUE(indirectPdf);
    EXPECT_TRUE((*indirectPdf)->restricted());
}
