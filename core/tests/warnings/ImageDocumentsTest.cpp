// Multi-page scans in a bundle: each frame is a page of its document, labelled
// and numbered as a PDF's page would be; what the document's PDF leaves out of
// its file is said in the warnings.
#include <gtest/gtest.h>

#include <algorithm>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "image/ImageNotes.h"
#include "image/ImagePages.h"
#include "tests/api/ApiTestFiles.h"
#include "tests/image/TiffFixtures.h"
#include "tests/render/PdfInspect.h"

using namespace plenwick;
using namespace plenwick::testing;
using apitest::buildBundle;
using tifftest::Frame;

namespace {

// Only the size and colour are set, so the frame is undamaged and declares nothing unusual unless
// a test changes those fields on its own copy.
Frame flat(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    Frame f;
    f.width = w;
    f.height = h;
    f.r = r;
    f.g = g;
    f.b = b;
    return f;
}

// The colours differ strongly so a page out of order shows up, and the green frame is upright
// between two wide ones, so both orientations are laid out.
const Frame kRed = flat(60, 40, 230, 20, 20);
const Frame kGreen = flat(40, 60, 20, 200, 20);
const Frame kBlue = flat(60, 40, 20, 20, 230);

// A project of the one document, without cover or index, Bates-labelled.
BundleProject projectOf(const BundleDocument& doc) {
    // With neither cover nor index, bundle page i is frame i of the scan, which the tests rely on
    // when they index pages. The document is copied in with its id, the key under which its source
    // bytes are looked up.
    BundleProject project;
    project.cover.include = false;
    project.options.includeIndex = false;
    project.options.labels.format = LabelFormat::bates;
    project.options.labels.prefix = "SCAN";
    project.sections = {BundleSection{Uuid::random(), "Scans", false, {doc}}};
    return project;
}

// The id is left as BundleDocument makes it, so a caller must key its sources by the id of this
// same object or a copy. The page count has to be the one the image maker returned.
BundleDocument imageDocument(const std::string& title, std::int64_t pages) {
    BundleDocument doc;
    doc.title = title;
    doc.fileName = title + ".tif";
    doc.kind = SourceKind::image;
    doc.pageCount = pages;
    return doc;
}

// The colour at the middle of a bundle page.
unsigned rgbAtCentre(PopplerDocument* doc, int page) {
    // pixel() is given page units, not raster pixels, hence the division by the scale: a raster
    // 153 pixels wide at 0.25 has its middle at 153 / 2 / 0.25 = 306.
    const Raster r = rasterize(doc, page, 0.25);
    return r.pixel(r.width / 2.0 / r.scale, r.height / 2.0 / r.scale);
}

}  // namespace

TEST(ImageDocuments, AMultiPageScanIsADocumentOfItsFrames) {
    const ImagePages::Made made = ImagePages::make(tifftest::multiFrameTiff({kRed, kGreen, kBlue}), Paper::letter, "Scan");
    ASSERT_TRUE(made.pdf);
    const BundleDocument doc = imageDocument("Scan", made.pageCount);
    const BundleProject project = projectOf(doc);
    // The built PDF stands as the document's source, though its kind is image: the bundle is made
    // from the converted pages, not from the TIFF.
    const Sources sources{{doc.id, std::make_shared<const std::string>(*made.pdf)}};
    const std::string path = testFolder("../warnings/image-frames") + "/scan.pdf";
    const api::BuildResult built = buildBundle(project, sources, path);
    ASSERT_TRUE(built) << built.error().message;
    const BuiltBundle& result = *built;

    ASSERT_EQ(result.plan.pageCount(), 3);
    std::vector<std::optional<std::string>> labels;
    for (const PlannedPage& page : result.plan.pages) labels.push_back(page.label);
    EXPECT_EQ(labels, (std::vector<std::optional<std::string>>{"SCAN000001", "SCAN000002", "SCAN000003"}));
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(result.pagesLeftOut, 0);

    PopplerDoc bundle = openPoppler(path);
    ASSERT_TRUE(bundle);
    ASSERT_EQ(poppler_document_get_n_pages(bundle.get()), 3);
    // The frames' colours packed as 0xRRGGBB, in page order: 230, 20, 20 is E6, 14, 14.
    const unsigned colours[] = {0xE61414, 0x14C814, 0x1414E6};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const unsigned c = rgbAtCentre(bundle.get(), i);
        // Each channel is compared by itself, as a tolerance on the packed number would let blue
        // drift but hardly red.
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(static_cast<int>((c >> shift) & 0xFF), static_cast<int>((colours[i] >> shift) & 0xFF), 3);
        // The label must also be drawn on the page, not just planned. The fixed zeros fit only
        // single-digit page numbers.
        EXPECT_NE(pageText(bundle.get(), i).find("SCAN00000" + std::to_string(i + 1)), std::string::npos);
    }
}

TEST(ImageDocuments, WhatTheFileKeepsBackIsWarned) {
    // A damaged frame, and a frame whose declared size is beyond what is
    // decoded at all, worded as a whole image refused as too large is.
    Frame damaged = kGreen;
    damaged.damaged = true;
    Frame huge = kGreen;
    // Only the declared size grows, to 900 million pixels; the frame's own width and height stay
    // 40 by 60.
    huge.declaredWidth = 30000;
    huge.declaredHeight = 30000;
    struct Case {
        Frame frame;
        const char* reason;
    };
    const Case cases[] = {
        {damaged, "its frame of the image file couldn\u2019t be decoded"},
        {huge, "its frame of the image file is too large to draw: save a copy at a lower resolution"},
    };
    const std::string folder = testFolder("../warnings/image-notes");
    std::optional<ImagePages::Made> kept;
    // The bad frame sits between two good ones, so it must be page 2 and its neighbours must not
    // be reported.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const ImagePages::Made made =
            ImagePages::make(tifftest::multiFrameTiff({kRed, c.frame, kBlue}), Paper::letter, "Scan");
        ASSERT_TRUE(made.pdf);
        // A frame that can't be shown still takes its page, so the numbering of later frames
        // doesn't shift.
        ASSERT_EQ(made.pageCount, 3);
        // The first case's PDF, the one with the damaged frame, outlives the loop for the checks
        // on notes below.
        if (!kept) kept = made;
        const BundleDocument doc = imageDocument("Scan", made.pageCount);
        const api::BuildResult built =
            buildBundle(projectOf(doc), {{doc.id, std::make_shared<const std::string>(*made.pdf)}}, folder + "/a.pdf");
        ASSERT_TRUE(built) << built.error().message;
        const BuiltBundle& result = *built;
        EXPECT_EQ(result.pagesLeftOut, 1);
        ASSERT_EQ(result.warnings.size(), 1u);
        EXPECT_EQ(result.warnings[0].kind, Warning::Kind::leftOut);
        // Source pages count from 1, while pageText below counts from 0: both mean the second
        // frame.
        EXPECT_EQ(result.warnings[0].sourcePages, (std::vector<std::int64_t>{2}));
        EXPECT_EQ(result.warnings[0].text, "\u201cScan\u201d, page 2, left out: " + std::string(c.reason) + ".");
        PopplerDoc bundle = openPoppler(folder + "/a.pdf");
        ASSERT_TRUE(bundle);
        // The placeholder's lines, joined.
        std::string shown = pageText(bundle.get(), 1);
        // A reason may wrap over several lines, so line breaks become spaces before it is searched
        // for.
        std::replace(shown.begin(), shown.end(), '\n', ' ');
        EXPECT_NE(shown.find(std::string("isn\u2019t reproduced here: ") + c.reason), std::string::npos) << shown;
    }
    const ImagePages::Made& made = *kept;
    const BundleDocument doc = imageDocument("Scan", made.pageCount);

    // More frames than a document takes, and a collection's other pictures:
    // notes written as the image maker writes them. The warning names the
    // bound that left the frames out: the pixel and byte bounds are the
    // file's, so smaller files of its pages are the remedy.
    const auto withNotes = [&](const ImagePages::Notes& notes) {
        // QPDF reads from the caller's buffer without copying it, so made.pdf must outlive q; it
        // does, as kept holds it to the end of the test.
        QPDF q;
        q.setSuppressWarnings(true);
        q.processMemoryFile("scan.pdf", made.pdf->data(), made.pdf->size());
        // These notes take the place of those the image maker left: the damaged frame on page 2 is
        // absent from the warnings expected below.
        ImagePages::writeNotes(q, notes);
        QPDFWriter writer(q);
        writer.setOutputMemory();
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        // The size is passed because PDF bytes may hold zeros, and the string copies them out
        // before the buffer goes.
        return std::make_shared<const std::string>(reinterpret_cast<const char*>(buffer->getBuffer()),
                                                   buffer->getSize());
    };
    struct BoundCase {
        ImagePages::FramesBound bound;
        std::int64_t frames;
        const char* text;
    };
    // The frames left out run from the page count plus one to the total: with 3 pages, 5 frames
    // give 4–5, and 4 frames give the singular "frame 4 is".
    const BoundCase bounds[] = {
        {ImagePages::FramesBound::count, 5,
         "\u201cScan\u201d holds 5 frames; a document takes its first 3 frames as pages, so frames 4\u20135 are left "
         "out. Split the file to add them."},
        {ImagePages::FramesBound::pixels, 100,
         "\u201cScan\u201d holds 100 frames; a document decodes at most 4 gigapixels of its frames, which its first 3 "
         "frames reach, so frames 4\u2013100 are left out: split the file into smaller files of pages to add them."},
        {ImagePages::FramesBound::imageBytes, 4,
         "\u201cScan\u201d holds 4 frames; a document holds at most 1 GB of pictures, which its first 3 frames "
         "reach, so frame 4 is left out: split the file into smaller files of pages to add them."},
    };
    // Declared outside the loop because the last case's bytes, notes included, are built once more
    // as a plain PDF.
    std::shared_ptr<const std::string> bytes;
    for (const BoundCase& c : bounds) {
        ImagePages::Notes notes;
        notes.frames = c.frames;
        notes.framesBound = c.bound;
        // One other picture beside the main one makes the "2 pictures" of the second warning.
        notes.otherPictures = 1;
        bytes = withNotes(notes);
        const api::BuildResult built = buildBundle(projectOf(doc), {{doc.id, bytes}}, folder + "/b.pdf");
        ASSERT_TRUE(built) << built.error().message;
        const BuiltBundle& result = *built;
        std::vector<std::string> texts = warningTexts(result.warnings);
        EXPECT_EQ(texts, (std::vector<std::string>{
                             c.text,
                             "\u201cScan\u201d holds 2 pictures; only its main picture is in the bundle, so the other "
                             "one is left out.",
                         }));
        EXPECT_EQ(result.warnings[0].kind, Warning::Kind::picturesLeftOut);
    }
    // A PDF is never read for an image's notes.
    BundleDocument pdf = doc;
    // Only the kind changes; id and bytes stay the same, so the missing warnings can come from
    // nothing but the kind.
    pdf.kind = SourceKind::pdf;
    const api::BuildResult plain = buildBundle(projectOf(pdf), {{pdf.id, bytes}}, folder + "/c.pdf");
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_TRUE(plain->warnings.empty());
    EXPECT_EQ(plain->pagesLeftOut, 0);
}
