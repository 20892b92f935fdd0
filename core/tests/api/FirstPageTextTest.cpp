// The first page's text as title suggestions read it through the facade:
// poppler's text of page 1 only, and nothing (at once) for a page that would
// give poppler more work than a build allows.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "api/PageText.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;

namespace {

const char* const kFont = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

SourceBytes shared(std::string bytes) { return std::make_shared<const std::string>(std::move(bytes)); }

// The text read, or none: the file's answers, never a Failure.
std::optional<std::string> textOf(const SourceBytes& bytes) {
    auto read = api::firstPageText(bytes);
    EXPECT_TRUE(read.has_value()) << read.error().message;
    return read ? *read : std::nullopt;
}

std::string textPages(const std::vector<std::string>& lines) {
    fixtures::PdfBuilder b;
    for (const std::string& line : lines) b.addPage("BT /F1 12 Tf 72 700 Td (" + line + ") Tj ET", kFont);
    return b.write();
}

// A page whose content draws a form that draws the next `wide` times, `deep`
// levels down: wide^deep drawings from a file of a few kilobytes.
std::string nestedForms(int wide, int deep) {
    fixtures::PdfBuilder b;
    std::string draws;
    for (int k = 0; k < wide; ++k) draws += "/N Do ";
    QPDFObjectHandle next = b.addStream("BT /F1 12 Tf (x) Tj ET",
                                        std::string("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources ") +
                                            kFont + " >>");
    for (int level = 1; level < deep; ++level)
        next = b.addStream(draws, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /N " +
                                      fixtures::PdfBuilder::ref(next) + " >> >> >>");
    b.addPage("BT /F1 12 Tf 72 700 Td (Crafted page) Tj ET " + draws,
              "<< /XObject << /N " + fixtures::PdfBuilder::ref(next) + " >> /Font << /F1 << /Type /Font /Subtype "
              "/Type1 /BaseFont /Helvetica >> >> >>");
    return b.write();
}

}  // namespace

TEST(FirstPageText, TheFirstPageOnly) {
    const auto text = textOf(shared(textPages({"Tenancy Agreement", "Second page words"})));
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("Tenancy Agreement"), std::string::npos);
    EXPECT_EQ(text->find("Second"), std::string::npos);
}

TEST(FirstPageText, NoneForWhatIsNoReadablePDF) {
    const std::string pdf = textPages({"Abcdefgh ijkl"});
    EXPECT_EQ(textOf(nullptr), std::nullopt);
    EXPECT_EQ(textOf(shared("")), std::nullopt);
    EXPECT_EQ(textOf(shared("not a PDF at all")), std::nullopt);
    EXPECT_EQ(textOf(shared(pdf.substr(0, pdf.size() / 3))), std::nullopt);
    // A font listed before the pages, which poppler takes for page 1: not
    // the first page's words, so none.
    fixtures::PdfBuilder b;
    b.addPage("BT /F1 12 Tf 72 700 Td (Tenancy Agreement) Tj ET", kFont);
    b.pageTree().getKey("/Kids").insertItem(0, b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"));
    EXPECT_EQ(textOf(shared(b.write())), std::nullopt);
}

// Forms nested 16 wide and 8 deep (16^8 drawings, a file of about 4 KB) once
// kept poppler's text extraction busy for as long as anyone watched. Over the
// page cost, the page is never given to poppler: no text, at once.
TEST(FirstPageText, APageOverThePageCostGivesNoTextAtOnce) {
    const std::string crafted = nestedForms(16, 8);
    EXPECT_LT(crafted.size(), 8000u);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(textOf(shared(crafted)), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // The same nesting within the budget is read.
    const auto light = textOf(shared(nestedForms(2, 3)));
    ASSERT_TRUE(light.has_value());
    EXPECT_NE(light->find("Crafted page"), std::string::npos);
}
