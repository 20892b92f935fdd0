// An opened source reads the caller's bytes where they are: a build holds
// each source once, however many readers look at it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pdf/FaithfulPDF.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;

TEST(SharedBytes, TheReaderKeepsTheCallersBytes) {
    // A page with words, so that the word test below needs poppler's text.
    fixtures::PdfBuilder builder;
    builder.addPage("BT /F1 12 Tf 72 700 Td (Hello there) Tj ET",
                    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    const auto bytes = std::make_shared<const std::string>(builder.write());
    const std::shared_ptr<FaithfulPDF> reader = FaithfulPDF::open(bytes, false).value();
    EXPECT_EQ(reader->document().sharedBytes().get(), bytes.get());
    EXPECT_EQ(reader->pageCount(), 1);
    EXPECT_EQ(bytes.use_count(), 2);
    // The word test opens the bytes in poppler, which shares them too.
    EXPECT_TRUE(reader->hasWords(0, {0, 0, 612, 792}, false));
    EXPECT_EQ(bytes.use_count(), 3);

    // The bundle's read-back: the shared form gives what the copying one gives.
    EXPECT_EQ(FaithfulPDF::textLost(bytes), FaithfulPDF::textLost(*bytes));

    // No bytes at all open as an unreadable file.
    const FaithfulPDF::Opened none = FaithfulPDF::open(std::shared_ptr<const std::string>(), false);
    ASSERT_FALSE(none) << "opened null bytes";
    EXPECT_EQ(none.error(), FaithfulPDF::Refusal::unreadable);
}
