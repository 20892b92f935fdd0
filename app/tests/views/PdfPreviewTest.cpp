// The preview on a real QPdfView: reloads keep the page, and every go-to
// request scrolls, even to the page the view counts as current.
#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/views/PdfPreview.h"

namespace plenwick::app {
namespace {

// A PDF of `pages` pages (Letter unless told), each with its number printed
// large.
QString makePdf(const QString& path, int pages, QPageLayout::Orientation orientation = QPageLayout::Portrait) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageOrientation(orientation);
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0) writer.newPage();
        QFont font = painter.font();
        font.setPixelSize(120);
        painter.setFont(font);
        painter.drawText(QRect(0, 200, 612, 300), Qt::AlignCenter, QString::number(i + 1));
    }
    painter.end();
    return path;
}

struct PreviewFixture : ::testing::Test {
    QTemporaryDir dir;
    PdfPreview preview;

    void SetUp() override {
        preview.resize(600, 500);
        preview.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    }
    QString pdf(const QString& name, int pages, QPageLayout::Orientation orientation = QPageLayout::Portrait) {
        return makePdf(dir.filePath(name), pages, orientation);
    }
    int scroll() const { return preview.view()->verticalScrollBar()->value(); }
    // Files open in the background: waits until the latest is shown.
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !preview.loading(); }, 10000));
        QTest::qWait(20);
    }
};

TEST_F(PreviewFixture, AJumpToTheSamePageScrollsEachTime) {
    const QString a = pdf(QStringLiteral("a.pdf"), 10);
    preview.update(a, std::nullopt);
    settle();
    ASSERT_NE(preview.document(), nullptr);
    EXPECT_EQ(scroll(), 0);

    preview.update(a, Jump{4, 1});
    settle();
    EXPECT_EQ(preview.topPage(), 4);
    const int atFive = scroll();
    EXPECT_GT(atFive, 0);

    // The user scrolls a little within page 5: the view still counts it as
    // current. The same page asked for again goes back to its top.
    preview.view()->verticalScrollBar()->setValue(atFive + 40);
    settle();
    ASSERT_EQ(preview.view()->pageNavigator()->currentPage(), 4);
    preview.update(a, Jump{4, 2});
    settle();
    EXPECT_EQ(scroll(), atFive);

    // The first page, asked for while it is current, goes to the top too.
    preview.view()->verticalScrollBar()->setValue(60);
    settle();
    ASSERT_EQ(preview.view()->pageNavigator()->currentPage(), 0);
    preview.update(a, Jump{0, 3});
    settle();
    EXPECT_LE(scroll(), preview.view()->documentMargins().top());
}

// Home, End, Page Down and Page Up move as in a PDF reader.
TEST_F(PreviewFixture, KeysMoveThroughThePages) {
    const QString a = pdf(QStringLiteral("a.pdf"), 10);
    preview.update(a, std::nullopt);
    settle();
    QScrollBar* bar = preview.view()->verticalScrollBar();
    QTest::keyClick(preview.view(), Qt::Key_End);
    EXPECT_EQ(scroll(), bar->maximum());
    QTest::keyClick(preview.view(), Qt::Key_Home);
    EXPECT_EQ(scroll(), 0);
    QTest::keyClick(preview.view(), Qt::Key_PageDown);
    EXPECT_EQ(scroll(), bar->pageStep());
    QTest::keyClick(preview.view(), Qt::Key_PageDown);
    QTest::keyClick(preview.view(), Qt::Key_PageUp);
    EXPECT_EQ(scroll(), bar->pageStep());
    EXPECT_GE(bar->pageStep(), preview.view()->viewport()->height() / 2) << "a page step is about a screenful";
}

TEST_F(PreviewFixture, ARebuildKeepsThePageInView) {
    const QString a = pdf(QStringLiteral("a.pdf"), 10);
    const QString b = pdf(QStringLiteral("b.pdf"), 10);
    const QString c = pdf(QStringLiteral("c.pdf"), 4);
    preview.update(a, Jump{6, 1});
    settle();
    ASSERT_EQ(preview.topPage(), 6);
    QPdfDocument* first = preview.document();

    preview.update(b, Jump{6, 1});
    settle();
    EXPECT_NE(preview.document(), first);
    EXPECT_EQ(preview.document()->pageCount(), 10);
    EXPECT_EQ(preview.topPage(), 6) << "the new document shows the page that was in view";

    // A shorter document: its last page.
    preview.update(c, Jump{6, 1});
    settle();
    EXPECT_EQ(preview.topPage(), 3);

    // Scrolled within a page: a rebuild keeps the place within it.
    preview.update(a, Jump{2, 2});
    settle();
    const int atThree = scroll();
    preview.view()->verticalScrollBar()->setValue(atThree + 130);
    settle();
    preview.update(b, Jump{2, 2});
    settle();
    EXPECT_EQ(scroll(), atThree + 130) << "as far down the page as before";
    // Within the first page too.
    preview.view()->verticalScrollBar()->setValue(90);
    settle();
    preview.update(a, Jump{2, 2});
    settle();
    EXPECT_EQ(scroll(), 90);

    // No file: nothing shown.
    preview.update(std::nullopt, Jump{6, 1});
    settle();
    EXPECT_EQ(preview.document(), nullptr);
    EXPECT_EQ(preview.view()->document(), nullptr);
}

// With a page break on screen the view's top is on one page and most of the
// view on the next: a rebuild keeps the place on the page at the top, also
// when the top is in the gap between the two.
TEST_F(PreviewFixture, ARebuildWithAPageBreakInViewKeepsThePlace) {
    const QString a = pdf(QStringLiteral("a.pdf"), 10);
    const QString b = pdf(QStringLiteral("b.pdf"), 10);
    preview.update(a, Jump{3, 1});
    settle();
    const int atFour = scroll();
    preview.update(a, Jump{4, 2});
    settle();
    const int atFive = scroll();
    ASSERT_GT(atFive, atFour + 200);
    const int gap = preview.view()->pageSpacing();
    for (const int from : {atFive - 100, atFive - gap / 2 - 1, atFive - 3 * preview.view()->viewport()->height() / 4}) {
        SCOPED_TRACE(from - atFive);
        preview.view()->verticalScrollBar()->setValue(from);
        settle();
        preview.update(preview.state().path() == a ? b : a, Jump{4, 2});
        settle();
        EXPECT_EQ(scroll(), from) << "the view stays where it was";
    }
}

// The pages' places are kept between scrolls: a document of other page
// shapes at the same width lays them out afresh.
TEST_F(PreviewFixture, ADocumentOfOtherPageShapesIsLaidOutAfresh) {
    const QString tall = pdf(QStringLiteral("tall.pdf"), 10);
    const QString wide = pdf(QStringLiteral("wide.pdf"), 10, QPageLayout::Landscape);
    preview.update(tall, Jump{6, 1});
    settle();
    ASSERT_EQ(preview.topPage(), 6);
    preview.update(wide, Jump{6, 2});
    settle();
    EXPECT_EQ(preview.topPage(), 6);
    // Scrolled by hand to the top of the third page, and back.
    preview.update(wide, Jump{2, 3});
    settle();
    const int third = scroll();
    preview.view()->verticalScrollBar()->setValue(0);
    preview.view()->verticalScrollBar()->setValue(third);
    EXPECT_EQ(preview.topPage(), 2);
    preview.update(tall, Jump{6, 4});
    settle();
    EXPECT_EQ(preview.topPage(), 6);
}

// The file is opened off the main thread: the document before stays shown
// meanwhile, and a file asked for later wins over one still opening.
TEST_F(PreviewFixture, FilesOpenInTheBackgroundAndTheLatestWins) {
    const QString a = pdf(QStringLiteral("a.pdf"), 3);
    const QString b = pdf(QStringLiteral("b.pdf"), 7);
    const QString c = pdf(QStringLiteral("c.pdf"), 5);
    preview.update(a, std::nullopt);
    settle();
    QPdfDocument* first = preview.document();
    ASSERT_NE(first, nullptr);
    preview.update(b, std::nullopt);
    EXPECT_TRUE(preview.loading());
    EXPECT_EQ(preview.document(), first) << "still in view while the next opens";
    preview.update(c, Jump{4, 1});
    settle();
    ASSERT_NE(preview.document(), nullptr);
    EXPECT_EQ(preview.document()->pageCount(), 5);
    EXPECT_EQ(preview.topPage(), 4);
    QTest::qWait(100);
    EXPECT_EQ(preview.document()->pageCount(), 5) << "the file asked for before never replaces it";
    EXPECT_TRUE(PdfPreview::waitForLoaders(5000));
}

// A ring shows which pane has the keys.
TEST_F(PreviewFixture, AFocusRingShowsWhileThePreviewHasTheKeys) {
    QWidget* ring = nullptr;
    auto ringShown = [&] {
        for (QWidget* w : preview.findChildren<QWidget*>())
            if (w->parent() == &preview && w != preview.view() && w->isVisible()) ring = w;
        return ring != nullptr && ring->isVisible();
    };
    QApplication::setActiveWindow(&preview);
    preview.view()->setFocus();
    EXPECT_TRUE(QTest::qWaitFor(ringShown, 2000));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->geometry(), preview.rect());
    preview.view()->clearFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ring->isVisible(); }, 2000));
}

TEST_F(PreviewFixture, AFileThatIsNotAPdfShowsNothing) {
    const QString bad = dir.filePath(QStringLiteral("bad.pdf"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.7\nnot really\n");
    f.close();
    preview.update(bad, Jump{2, 1});
    settle();
    EXPECT_EQ(preview.document(), nullptr);
    EXPECT_EQ(preview.state().serial(), 0) << "the jump waits for a document";
    const QString a = pdf(QStringLiteral("a.pdf"), 5);
    preview.update(a, Jump{2, 1});
    settle();
    EXPECT_EQ(preview.topPage(), 2);
}

}  // namespace
}  // namespace plenwick::app

