// Every text of the main window, the Settings window and the More Apps
// window reads at 4.5:1 or more on what is painted behind it, in a light and
// a dark palette: the windows are drawn, and each label's colour (and each
// empty field's example text) is measured against the colour that fills
// most of its rectangle in the picture. A selected sidebar row's texts are
// measured against the selection's fill as painted.
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <QTreeView>

#include "app/model/AppModel.h"
#include "app/views/Colors.h"
#include "app/views/MainWindow.h"
#include "app/views/PreviewPane.h"
#include "app/views/SettingsWindow.h"
#include "app/views/SidebarDelegate.h"
#include "quorvane/MoreAppsListView.h"
#include "quorvane/MoreAppsWindow.h"
#include "support/Fakes.h"
#include "ViewHarness.h"

namespace plenwick::app {
namespace {

using namespace std::chrono_literals;

QPalette darkPalette() {
    QPalette p = QApplication::style()->standardPalette();
    const QColor window(0x35, 0x35, 0x35), base(0x2a, 0x2a, 0x2a), text(0xf0, 0xf0, 0xf0);
    for (auto role : {QPalette::Window, QPalette::Button}) p.setColor(role, window);
    for (auto role : {QPalette::Base, QPalette::AlternateBase}) p.setColor(role, base);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
        p.setColor(role, text);
    p.setColor(QPalette::PlaceholderText, QColor(0xf0, 0xf0, 0xf0, 0x80));
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x2a, 0x82, 0xda));
    return p;
}

struct Palettes {
    const char* name;
    QPalette palette;
};

std::vector<Palettes> palettes() {
    QPalette grey = QApplication::style()->standardPalette();
    grey.setColor(QPalette::Window, QColor(0xec, 0xec, 0xec));
    return {{"light", QApplication::style()->standardPalette()}, {"light grey", grey}, {"dark", darkPalette()}};
}

// The colour that fills most of the rectangle: what the text stands on.
QColor backgroundOf(const QImage& shot, const QRect& area) {
    std::map<QRgb, int> counts;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++counts[shot.pixel(x, y)];
    QRgb most = 0;
    int best = -1;
    for (const auto& [rgb, n] : counts)
        if (n > best) best = n, most = rgb;
    return QColor::fromRgb(most);
}

// The text a widget shows and the colour it is drawn in: a label's text, or
// an empty field's example text; none for other widgets.
std::optional<std::pair<QString, QColor>> shownText(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty() && label->pixmap().isNull())
        return std::pair{label->text(), w->palette().color(w->foregroundRole())};
    if (auto* elided = qobject_cast<ElidedLabel*>(w); elided && !elided->text().isEmpty())
        return std::pair{elided->text(), w->palette().color(w->foregroundRole())};
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->text().isEmpty() && !edit->placeholderText().isEmpty())
        return std::pair{edit->placeholderText(), w->palette().color(QPalette::PlaceholderText)};
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w);
        edit && edit->toPlainText().isEmpty() && !edit->placeholderText().isEmpty())
        return std::pair{edit->placeholderText(), w->palette().color(QPalette::PlaceholderText)};
    return std::nullopt;
}

// Checks every label with text that shows in `top` (QLabel and ElidedLabel)
// and every empty field's example text; gives how many were checked.
int expectReadable(QWidget* top, const std::string& where, int* examples = nullptr) {
    QTest::qWait(30);
    const QImage shot = top->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    int checked = 0;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        const auto text = shownText(w);
        if (!text || !w->isVisibleTo(top) || !w->isEnabled() || w->width() < 4 || w->height() < 4) continue;
        // Only what shows of it: a label scrolled out of a pane is not there.
        const QRect seen = w->visibleRegion().boundingRect();
        if (seen.width() < 4 || seen.height() < 4) continue;
        const QRect area(w->mapTo(top, seen.topLeft()) * scale, seen.size() * scale);
        if (!shot.rect().intersects(area)) continue;
        const QColor back = backgroundOf(shot, area);
        const QColor fore = over(text->second, back);
        ++checked;
        if (examples && !qobject_cast<QLabel*>(w) && !qobject_cast<ElidedLabel*>(w)) ++*examples;
        EXPECT_GE(contrastRatio(fore, back), 4.5)
            << where << ": \"" << text->first.left(60).toStdString() << "\" " << fore.name().toStdString() << " on "
            << back.name().toStdString();
    }
    return checked;
}

// The selected row of the sidebar: its title, detail and badge are painted
// in the palette's highlighted text on the selection's fill as it is painted.
void expectSelectedRowReadable(QWidget* top, const std::string& where) {
    auto* tree = top->findChild<QTreeView*>();
    ASSERT_TRUE(tree);
    const QModelIndexList selected = tree->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1) << where;
    QTest::qWait(30);
    const QImage shot = tree->viewport()->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    const QRect seen = tree->visualRect(selected.front()).intersected(tree->viewport()->rect());
    const QRect row(seen.topLeft() * scale, seen.size() * scale);
    ASSERT_TRUE(row.isValid() && shot.rect().contains(row.center())) << where;
    const QColor fill = backgroundOf(shot, row);
    const QColor text = over(tree->palette().color(QPalette::HighlightedText), fill);
    EXPECT_NE(fill, tree->palette().color(QPalette::Base)) << where << ": the row is painted selected";
    EXPECT_GE(contrastRatio(text, fill), 4.5)
        << where << ": selected row " << text.name().toStdString() << " on " << fill.name().toStdString();
    // The row's brightest (or darkest) pixels are the text itself, in that colour.
    double best = 1;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x) {
            const QColor px = shot.pixelColor(x, y);
            if (contrastRatio(px, text) < 1.05) best = std::max(best, contrastRatio(px, fill));
        }
    EXPECT_GE(best, 4.5) << where << ": no text of the selected row's colour reads on its fill";
}

struct PaletteScope {
    QPalette before = QApplication::palette();
    explicit PaletteScope(const QPalette& p) { QApplication::setPalette(p); }
    ~PaletteScope() { QApplication::setPalette(before); }
};

TEST(Contrast, EveryTextOfTheMainWindowReads) {
    for (const auto& [name, palette] : palettes()) {
        SCOPED_TRACE(name);
        PaletteScope scope(palette);
        test::ViewHarness h;
        AppModel& model = *h.model;
        auto& timers = h.timers;
        auto& backend = h.fakeBuild;
        MainWindow window(&model);
        window.resize(1040, 640);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_GT(expectReadable(&window, std::string(name) + ", empty"), 2);

        BundleProject p = model.project();
        for (const char* title : {"Claim form", "Witness statement"}) {
            BundleDocument d;
            d.title = title;
            d.fileName = std::string(title) + " signed.pdf";
            d.pageCount = 2;
            p.sections.back().documents.push_back(d);
        }
        model.setProject(p);
        backend->warnings = {QStringLiteral("Claim form: page 2 has a filled-in form field that can't be drawn.")};
        backend->pagesLeftOut = 1;
        timers->advance(350ms);
        ASSERT_TRUE(model.waitForIdle(10000));
        model.setNotice(QStringLiteral("Saved \u201Cbundle.pdf\u201D: 6 pages. 1 thing to check, listed below."));
        model.setSelection(model.project().sections.back().documents.front().id);
        int examples = 0;
        for (InspectorTab tab : {InspectorTab::bundle, InspectorTab::numbers, InspectorTab::layout, InspectorTab::item}) {
            model.setInspectorTab(tab);
            EXPECT_GT(expectReadable(&window, std::string(name) + ", " + title(tab).toStdString(), &examples), 5);
        }
        EXPECT_GE(examples, 3) << "the empty fields' example texts (\u201CHearing Bundle\u201D, \u2026) were checked";
        window.activateWindow();
        expectSelectedRowReadable(&window, std::string(name) + ", sidebar");

        // The sidebar's second lines, painted on the list's base colour.
        const QColor base = palette.color(QPalette::Base);
        EXPECT_GE(contrastRatio(over(sidebarDetailColor(palette), base), base), 4.5);
        EXPECT_GE(contrastRatio(over(sidebarTintColor(palette), base), base), 4.5);
    }
}

TEST(Contrast, EveryTextOfTheSettingsWindowReads) {
    for (const auto& [name, palette] : palettes()) {
        SCOPED_TRACE(name);
        PaletteScope scope(palette);
        struct Titles : TitleService {
            AIAvailability availability() override {
                return AIAvailability::unavailable(AIUnavailableReason::runtimeNotRunning);
            }
        };
        test::ViewHarness h(false, std::make_shared<Titles>());
        AppModel& model = *h.model;
        const auto moreApps = quorvane::MoreAppsConfig::make("plenwick", std::nullopt, true, std::nullopt, false);
        SettingsWindow settings(&model, [&](QWidget* parent) { return new quorvane::MoreAppsListView(moreApps, parent); });
        settings.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
        ASSERT_TRUE(settings.statusLabel()->isVisible());
        for (int tab = 0; tab < settings.tabs()->count(); ++tab) {
            settings.tabs()->setCurrentIndex(tab);
            EXPECT_GT(expectReadable(&settings, std::string(name) + ", " + settings.tabs()->tabText(tab).toStdString()),
                      0);
        }
        // More Apps: each app's description and the footer.
        settings.tabs()->setCurrentIndex(settings.tabTags().indexOf("more"));
        EXPECT_GT(expectReadable(&settings, std::string(name) + ", More Apps"), 4);
        // The Titles tab's example address in its empty field.
        settings.tabs()->setCurrentIndex(settings.tabTags().indexOf("titles"));
        settings.serverField()->clear();
        int examples = 0;
        expectReadable(&settings, std::string(name) + ", empty address", &examples);
        EXPECT_EQ(examples, 1);
    }
}

// Help ▸ More Apps…: the catalogue's own window.
TEST(Contrast, EveryTextOfTheMoreAppsWindowReads) {
    for (const auto& [name, palette] : palettes()) {
        SCOPED_TRACE(name);
        PaletteScope scope(palette);
        quorvane::MoreAppsWindow window(quorvane::MoreAppsConfig::make("plenwick", std::nullopt, true, std::nullopt, false));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_GT(expectReadable(&window, std::string(name) + ", More Apps window"), 4);
    }
}

// The colours themselves, on light and dark backgrounds and the shade of a
// panel off them: 4.5:1, and no more changed than it takes.
TEST(Contrast, ReadableColoursChangeOnlyAsFarAsNeeded) {
    for (const QColor back : {QColor(0xff, 0xff, 0xff), QColor(0xef, 0xef, 0xef), QColor(0xec, 0xec, 0xec),
                              QColor(0x35, 0x35, 0x35), QColor(0x1e, 0x1e, 0x1e)}) {
        SCOPED_TRACE(back.name().toStdString());
        for (const QColor wanted : {QColor(0x7f, 0x7f, 0x7f), QColor(0xc8, 0x6a, 0x00), QColor(0, 0, 0, 0x80),
                                    QColor(0xff, 0xff, 0xff, 0x80), QColor(0x2a, 0x82, 0xda)}) {
            const QColor c = readableOn(wanted, back);
            EXPECT_GE(contrastRatio(c, back), 4.5) << wanted.name(QColor::HexArgb).toStdString();
            EXPECT_GE(contrastRatio(c, back.darker(105)), 4.5);
        }
        // Already readable: unchanged.
        const QColor plain = back.lightness() > 128 ? QColor(0x20, 0x20, 0x20) : QColor(0xe0, 0xe0, 0xe0);
        EXPECT_EQ(readableOn(plain, back), plain);
    }
    EXPECT_LT(contrastRatio(QColor(0xc8, 0x6a, 0x00), QColor(0xec, 0xec, 0xec)), 4.5) << "the Settings orange before";
    EXPECT_LT(contrastRatio(QColor(0x7f, 0x7f, 0x7f), Qt::white), 4.5) << "the sidebar's grey before";
}

}  // namespace
}  // namespace plenwick::app
