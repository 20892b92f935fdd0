// No inspector pane is wider than its column, whatever the texts it shows:
// long file names, titles, prefixes and tab words wrap or are shortened and
// the fields shrink with the column, at every window size the screens give.
#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include "ViewHarness.h"
#include "app/views/InspectorView.h"
#include "app/views/MainWindow.h"
#include "app/views/SelectionPane.h"

namespace plenwick::app {
namespace {

using namespace std::chrono_literals;

// 120 characters, as a scanner names its files; and as many wide letters
// without a break.
const std::string kScanName = [] {
    std::string stem = "Scan_2024-01-15_14-30-22_Witness_Statement_signed_and_dated_final_version_3";
    while (stem.size() < 116) stem += "_copy";
    return stem.substr(0, 116) + ".pdf";
}();
const std::string kWide = std::string(116, 'W') + ".pdf";

// Every text the panes show, long.
void fillWithLongTexts(BundleProject& p, const std::string& text) {
    p.cover.include = true;
    for (std::string* field : {&p.cover.title, &p.cover.subtitle, &p.cover.details, &p.cover.preparedBy, &p.cover.date,
                               &p.options.indexTitle, &p.options.labels.prefix, &p.options.tabs.word})
        *field = text;
    p.options.includeIndex = true;
    p.options.labels.format = LabelFormat::bates;
    p.options.normalize = true;
    p.options.doubleSided = true;
    p.sections[0].title = text;
    BundleDocument d;
    d.title = text;
    d.date = text;
    d.fileName = text;
    d.path = "/home/ann/" + text;
    d.pageCount = 3;
    p.sections[0].documents.push_back(d);
}

// The widgets of `pane` that stick out past its visible width, by name.
std::vector<std::string> stickingOut(QScrollArea* pane) {
    std::vector<std::string> out;
    const int room = pane->viewport()->width();
    if (pane->widget()->width() > room)
        out.push_back("the pane's content: " + std::to_string(pane->widget()->width()) + " > " + std::to_string(room));
    for (QWidget* w : pane->widget()->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(pane)) continue;
        const int right = w->mapTo(pane->viewport(), QPoint(w->width(), 0)).x();
        if (right > room) {
            QString what = w->metaObject()->className();
            if (auto* b = qobject_cast<QAbstractButton*>(w)) what += " \"" + b->text() + "\"";
            out.push_back(what.toStdString() + " ends at " + std::to_string(right) + " > " + std::to_string(room));
        }
    }
    return out;
}

TEST(PaneWidth, NoPaneIsWiderThanItsColumn) {
    for (const std::string& text : {kScanName, kWide}) {
        test::ViewHarness h;
        BundleProject p = h.model->project();
        fillWithLongTexts(p, text);
        h.model->setProject(p);
        const Uuid doc = h.model->project().sections[0].documents.back().id;
        h.model->setTitleSuggestions({{doc, {text + "_signed", text}}});
        ASSERT_TRUE(h.build());
        MainWindow window(h.model.get());
        window.show();
        // The first window of a 1040×640 screen, a 1366×768 one (under a
        // panel) and a 1360×860 one; the inspector at its narrowest and widest.
        for (QSize size : {QSize(1040, 640), QSize(1360, 718), QSize(1358, 838)}) {
            for (int inspectorWidth : {MainWindow::inspectorMinimum, MainWindow::inspectorMaximum}) {
                window.resize(size);
                QList<int> sizes = window.splitter()->sizes();
                sizes[1] += sizes[2] - inspectorWidth;
                sizes[2] = inspectorWidth;
                window.splitter()->setSizes(sizes);
                for (InspectorTab tab : allInspectorTabs) {
                    for (const std::optional<Uuid>& selected : {std::optional(doc), std::optional(p.sections[0].id)}) {
                        if (tab != InspectorTab::item && selected != doc) continue;
                        h.model->select(*selected);
                        h.model->setInspectorTab(tab);
                        QTest::qWait(20);
                        auto* pane = qobject_cast<QScrollArea*>(window.inspector()->pane());
                        ASSERT_TRUE(pane);
                        SCOPED_TRACE(text.substr(0, 4) + " " + std::to_string(size.width()) + "x" +
                                     std::to_string(size.height()) + " inspector " + std::to_string(inspectorWidth) +
                                     " tab " + std::to_string(int(tab)) + (selected == doc ? " document" : " section"));
                        EXPECT_LE(window.inspectorColumn()->geometry().right(), window.width());
                        for (const std::string& what : stickingOut(pane)) ADD_FAILURE() << what;
                        test::shoot(&window, QStringLiteral("pane-width-%1-%2-%3-%4")
                                                 .arg(size.width())
                                                 .arg(inspectorWidth)
                                                 .arg(int(tab))
                                                 .arg(selected == doc ? 0 : 1));
                    }
                }
            }
        }
    }
}

// The file's row shows the start of a long name and its extension, the whole
// name in its tooltip.
TEST(PaneWidth, LongFileNameKeepsItsStartAndExtension) {
    test::ViewHarness h;
    BundleProject p = h.model->project();
    fillWithLongTexts(p, kScanName);
    h.model->setProject(p);
    h.model->setTitleSuggestions({{h.model->project().sections[0].documents.back().id, {kWide, kScanName}}});
    MainWindow window(h.model.get());
    window.resize(1040, 640);
    window.show();
    h.model->select(h.model->project().sections[0].documents.back().id);
    h.model->setInspectorTab(InspectorTab::item);
    QTest::qWait(20);
    auto* pane = qobject_cast<SelectionPane*>(window.inspector()->pane());
    ASSERT_TRUE(pane);
    const QString shown = pane->fileLabel()->displayedText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Scan_2024-01-15"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026pdf"))) << shown.toStdString();
    EXPECT_EQ(pane->fileLabel()->text().toStdString(), kScanName);
    EXPECT_EQ(pane->fileLabel()->toolTip().toStdString(), "/home/ann/" + kScanName);
    // The suggestion shows whole, its long word carried over lines.
    EXPECT_EQ(pane->suggestion()->lines(pane->suggestion()->contentsRect().width()).join(QString()).toStdString(),
              "Suggested:" + kWide);
}

}  // namespace
}  // namespace plenwick::app
