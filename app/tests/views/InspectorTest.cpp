// The inspector and its four panes on the offscreen platform.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QUndoStack>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/views/BundlePane.h"
#include "app/views/InspectorView.h"
#include "app/views/LayoutPane.h"
#include "app/views/NumbersPane.h"
#include "app/views/SelectionPane.h"
#include "ViewHarness.h"

namespace plenwick::app {
namespace {

// Used as a start number and as a stored value, to show that adding 11 or stepping up by one stops
// at the limit instead of wrapping round to a negative number.
constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();

// The expected lines pin down the arithmetic of exampleLabel. The page shown is the start plus 11,
// so a start of 1 gives 12, 100 gives 111 and -20 gives -9. The total falls back to 500 when none
// is known, and is raised to the start when it is smaller: a start of 100 with 37 pages reads "of
// 100".
TEST(NumbersExample, EveryFactOfTheLine) {
    // Six digits is the default here, so a Bates case that doesn't say otherwise pads 12 to
    // 000012. The digits are a minimum width, not a cut: with one digit 12 stays 12, and the
    // largest number keeps all its 19 digits at a width of 10.
    auto labels = [](LabelFormat format, std::string prefix, std::int64_t start, std::int64_t digits = 6) {
        PageLabelOptions o;
        o.format = format;
        o.prefix = std::move(prefix);
        o.start = start;
        o.digits = digits;
        return o;
    };
    struct Case {
        PageLabelOptions options;
        std::optional<std::int64_t> total;
        QString expected;
    };
    // The Bates case that starts at -20 would stand at -9, and the expected text is B000: a
    // negative number is stamped as zero, padded to the three digits asked for. The plain number
    // format keeps the minus sign.
    const Case cases[] = {
        {labels(LabelFormat::number, "", 1), std::nullopt, "Example: 12"},
        {labels(LabelFormat::number, "p. ", 1), std::nullopt, "Example: p. 12"},
        {labels(LabelFormat::pageOf, "", 1), std::nullopt, "Example: Page 12 of 500"},
        {labels(LabelFormat::bates, "PROD", 1), std::nullopt, "Example: PROD000012"},
        {labels(LabelFormat::bates, "PROD", 1, 1), std::nullopt, "Example: PROD12"},
        {labels(LabelFormat::none, "p. ", 1), 37, "Example: no label stamped (numbers still used in the index)"},
        {labels(LabelFormat::pageOf, "", 1), 37, "Example: Page 12 of 37"},
        {labels(LabelFormat::pageOf, "", 1), 5, "Example: Page 12 of 5"},  // beyond its own total, on purpose
        {labels(LabelFormat::pageOf, "", 100), 37, "Example: Page 111 of 100"},
        {labels(LabelFormat::number, "", -20), std::nullopt, "Example: -9"},
        {labels(LabelFormat::bates, "B", -20, 3), std::nullopt, "Example: B000"},
        // Within 11 of the largest number: the page saturates instead of overflowing.
        {labels(LabelFormat::pageOf, "", maxInt - 5), std::nullopt,
         "Example: Page 9223372036854775807 of 9223372036854775802"},
        {labels(LabelFormat::number, "", maxInt), 3, "Example: 9223372036854775807"},
        {labels(LabelFormat::bates, "X", maxInt, 10), std::nullopt, "Example: X9223372036854775807"},
    };
    for (const Case& c : cases) EXPECT_EQ(exampleLabel(c.options, c.total), c.expected) << c.expected.toStdString();
}

// The label functions and the step functions are tested without a pane. A project file can hold
// any value, so labels must cope with numbers no stepper would produce, and a step must bring them
// back into range.
TEST(Steppers, LabelsAndSteps) {
    EXPECT_EQ(digitsLabel(6), "Digits: 6");
    EXPECT_EQ(digitsLabel(50), "Digits: 50");
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The size is cut toward zero, not rounded: 10.9 reads 10 and -3.5 reads -3. NaN, the
    // infinities and 1e300 have no usable whole number, so a dash stands in their place;
    // converting such a double to an integer would be undefined behaviour in C++.
    const std::pair<double, QString> sizes[] = {{10, "Size: 10 pt"},   {10.9, "Size: 10 pt"}, {-3.5, "Size: -3 pt"},
                                                {nan, "Size: \u2013 pt"}, {inf, "Size: \u2013 pt"}, {-inf, "Size: \u2013 pt"},
                                                {1e300, "Size: \u2013 pt"}};
    for (const auto& [size, text] : sizes) EXPECT_EQ(sizeLabel(size), text) << size;

    struct IntCase {
        std::int64_t value;
        int step;
        std::int64_t expected;
    };
    // The step is added first and the result is then held to 1..10. So 50 stepped down becomes 49
    // and ends at 10, and -5 stepped up becomes -4 and ends at 1. The last two cases start at the
    // ends of the 64-bit range, where a plain addition would overflow before any limit could be
    // applied.
    for (const IntCase& c : {IntCase{6, 1, 7}, IntCase{10, 1, 10}, IntCase{1, -1, 1}, IntCase{50, -1, 10},
                             IntCase{50, 1, 10}, IntCase{-5, 1, 1}, IntCase{maxInt, 1, 10},
                             IntCase{std::numeric_limits<std::int64_t>::min(), -1, 1}})
        EXPECT_EQ(steppedInteger(c.value, c.step, 1, 10), c.expected) << c.value;
    EXPECT_EQ(steppedSize(10, 1, 7, 16), 11);
    EXPECT_EQ(steppedSize(16, 1, 7, 16), 16);
    EXPECT_EQ(steppedSize(7, -1, 7, 16), 7);
    // A fraction survives the step: 10.5 becomes 11.5, although its label would show only the
    // whole points.
    EXPECT_EQ(steppedSize(10.5, 1, 7, 16), 11.5);
    // NaN compares false with everything, so a plain clamp can hand it back unchanged. The
    // expected result is the lower limit, which lets one click repair the value.
    EXPECT_EQ(steppedSize(nan, 1, 7, 16), 7);
    EXPECT_EQ(steppedSize(inf, -1, 7, 16), 16);
}

// The base class builds the model before the inspector that points at it, and members of the
// derived struct are destroyed first, so the inspector is gone before the model. Tests that call
// build() pass true for core; the one that counts builds leaves it false and reads fakeBuild.
struct InspectorHarness : test::ViewHarness {
    std::unique_ptr<InspectorView> inspector;
    explicit InspectorHarness(bool core = false) : ViewHarness(core) {
        inspector = std::make_unique<InspectorView>(model.get());
        inspector->resize(330, 860);
        inspector->show();
    }
    // Gives null when the pane on show is of another type, so asserting on the result also checks
    // which tab is open. Fetch it again after a tab change: the inspector makes a new pane for
    // each tab, and a pointer to the earlier one must not be used.
    template <class P> P* pane() const { return qobject_cast<P*>(inspector->pane()); }
    // Changes a copy and hands the whole project back through setProject, so the panes hear of it
    // as they would of any other change to the model.
    void edit(const std::function<void(BundleProject&)>& change) {
        BundleProject p = model->project();
        change(p);
        model->setProject(p);
    }
};

bool rowVisible(FormGrid*, QWidget* field) { return rowShown(field); }

// Control runs both ways here: a click on a segment sets the model's tab, and a tab set in the
// model checks the segment and swaps the pane.
TEST(Inspector, SegmentsFollowTheModelAndEachTabMakesItsPaneAfresh) {
    InspectorHarness h;
    ASSERT_TRUE(h.pane<BundlePane>());
    for (InspectorTab tab : allInspectorTabs) EXPECT_TRUE(h.inspector->segment(tab)->isEnabled());
    h.inspector->segment(InspectorTab::numbers)->click();
    EXPECT_EQ(h.model->inspectorTab(), InspectorTab::numbers);
    EXPECT_TRUE(h.pane<NumbersPane>());
    QWidget* pane = h.inspector->pane();
    // The spy is made after the first click, so its count covers only the second click on the
    // segment that is already chosen. The pane pointer taken above shows that this click doesn't
    // rebuild the pane either, which would lose the cursor and focus in its fields.
    QSignalSpy tabs(h.model.get(), &AppModel::inspectorTabChanged);
    h.inspector->segment(InspectorTab::numbers)->click();  // already chosen: nothing
    EXPECT_EQ(tabs.count(), 0);
    EXPECT_EQ(h.inspector->pane(), pane);
    h.model->setInspectorTab(InspectorTab::item);
    EXPECT_TRUE(h.inspector->segment(InspectorTab::item)->isChecked());
    ASSERT_TRUE(h.pane<SelectionPane>());
    EXPECT_EQ(h.pane<SelectionPane>()->shown(), SelectionPane::Shown::hint);
    h.model->setInspectorTab(InspectorTab::layout);
    EXPECT_TRUE(h.pane<LayoutPane>());
}

// A preset may replace a cover title that is empty or is another preset's own title, but not one
// the user has changed. The test walks through all three cases and then through the rows a preset
// hides.
TEST(BundlePane, PresetsMoveTheCoverTitleAndHideWhatTheySwitchOff) {
    InspectorHarness h;
    BundlePane* pane = h.pane<BundlePane>();
    QComboBox* picker = pane->presetPicker();
    EXPECT_EQ(picker->currentText(), "Court or hearing bundle");
    EXPECT_EQ(picker->count(), 6);  // no "Custom" while a preset is recorded
    EXPECT_EQ(pane->presetSummary()->text(), "Cover, index table, section dividers, every page numbered from the cover, A4.");
    EXPECT_EQ(pane->coverTitle()->text(), "");
    EXPECT_EQ(pane->coverTitle()->placeholderText(), "Hearing Bundle");

    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is emitted by hand. The later steps emit it alone and rely on the pane to move the
    // picker's index from the model.
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    EXPECT_EQ(h.model->project().cover.title, "Exhibits");
    EXPECT_EQ(pane->coverTitle()->text(), "Exhibits");
    EXPECT_EQ(pane->indexHeading()->text(), "EXHIBIT LIST");
    EXPECT_EQ(h.ui->announced.back(), "Exhibit binder preset applied");
    // "Exhibits" came from the preset applied just before, so it counts as a preset's title and
    // gives way to "Hearing Bundle". Once " of Mine" is added the text matches no preset's title,
    // and the next preset leaves it alone.
    emit picker->activated(0);
    EXPECT_EQ(h.model->project().cover.title, "Hearing Bundle");
    QTest::keyClick(pane->coverTitle(), Qt::Key_End);  // the field shows its start until one moves
    QTest::keyClicks(pane->coverTitle(), " of Mine");
    emit picker->activated(1);
    EXPECT_EQ(h.model->project().cover.title, "Hearing Bundle of Mine");  // the user's own title stays

    emit picker->activated(5);  // Bates numbering only
    // This preset turns off both the cover and the index, and the rows that depend on them go too.
    // Hiding a row must not clear its value, as turning the cover on again shows.
    EXPECT_FALSE(pane->coverSwitch()->isChecked());
    EXPECT_FALSE(pane->indexSwitch()->isChecked());
    EXPECT_FALSE(rowVisible(pane->coverForm(), pane->coverTitle()));
    EXPECT_FALSE(rowVisible(pane->indexForm(), pane->indexHeading()));
    EXPECT_EQ(picker->currentText(), "Bates numbering only");
    pane->coverSwitch()->click();
    EXPECT_TRUE(rowVisible(pane->coverForm(), pane->coverTitle()));
    EXPECT_EQ(pane->coverTitle()->text(), "Hearing Bundle of Mine");  // kept while hidden

    // Without a recorded preset the list gains "Custom" at the front, which moves the presets down
    // by one. Index 0 is then Custom and does nothing, and index 4 is the entry that stands at 3
    // in the list of six, Grant application. Code that turns an index into a preset has to allow
    // for this shift.
    h.edit([](BundleProject& p) { p.preset.reset(); });
    EXPECT_EQ(picker->count(), 7);
    EXPECT_EQ(picker->currentText(), "Custom");
    EXPECT_TRUE(pane->presetSummary()->isHidden());
    emit picker->activated(0);  // Custom does nothing
    EXPECT_FALSE(h.model->project().preset);
    emit picker->activated(4);
    EXPECT_EQ(picker->count(), 6);
    EXPECT_EQ(picker->currentText(), "Grant application");
}

// The cover's Details box shows every line without a scroll bar, when the
// pane first appears, after the pane was made afresh, and at another width.
TEST(BundlePane, DetailsBoxFitsItsLinesEachTimeThePaneIsMade) {
    InspectorHarness h;
    h.loadCourt();
    h.edit([](BundleProject& p) {
        p.cover.details = "In the County Court at Elmsford\nClaim No. EL26X0417\nTrial window from 12 March 2027";
    });
    // The pane is looked up on each call because the tab changes between calls replace it. The
    // short wait lets the layout and any resize of the box finish before it is measured.
    auto fits = [&](const char* when) {
        QTest::qWait(20);
        BundlePane* pane = h.pane<BundlePane>();
        ASSERT_NE(pane, nullptr) << when;
        QPlainTextEdit* details = pane->coverDetails();
        // A scroll bar whose maximum is 0 has nowhere to scroll to, so the whole text fits. The
        // height check that follows guards against a box that reports this before it has been laid
        // out for its three lines.
        EXPECT_EQ(details->verticalScrollBar()->maximum(), 0) << when << ": no scroll bar, every line shown";
        EXPECT_GE(details->height(), 3 * details->fontMetrics().lineSpacing()) << when;
    };
    fits("first shown");
    // Leaving the tab and coming back builds a new BundlePane, whose box has to find its height
    // again from text that is already there, with no edit to trigger it.
    h.model->setInspectorTab(InspectorTab::numbers);
    QTest::qWait(20);
    h.model->setInspectorTab(InspectorTab::bundle);
    fits("made afresh");
    // A new width can wrap the lines differently, so the height that fitted before may be wrong.
    // Both directions are tried: narrower may need more lines, wider fewer.
    h.inspector->resize(300, 860);
    fits("narrower");
    h.inspector->resize(420, 860);
    fits("wider");
}

TEST(BundlePane, EveryKeystrokeIsOneWriteAndTheBuildWaitsForThePause) {
    InspectorHarness h;
    BundlePane* pane = h.pane<BundlePane>();
    // Moves the fake clock past the 350 ms pause and lets any build end, so that one left over
    // from the set-up is not counted among those the typing causes.
    h.timers->advance(std::chrono::milliseconds(1000));
    h.model->waitForIdle(10000);
    const int builds = h.fakeBuild->started;
    // Two keys must give two changes, with no write saved up for later. Only the build waits, so
    // the model is up to date at every moment and the expensive work is still done once.
    QSignalSpy writes(h.model.get(), &AppModel::projectChanged);
    pane->coverTitle()->setFocus();
    QTest::keyClicks(pane->coverTitle(), "Hi");
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(h.model->project().cover.title, "Hi");
    EXPECT_TRUE(h.model->edited());
    // The pause ends at 350 ms exactly: nothing starts at 349, and one more millisecond starts a
    // single build for both keystrokes. That build receives "Hi", the last state, and not the "H"
    // of the first key.
    h.timers->advance(std::chrono::milliseconds(349));
    EXPECT_EQ(h.fakeBuild->started, builds);
    h.timers->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(h.model->waitForIdle(10000));
    EXPECT_EQ(h.fakeBuild->started, builds + 1);
    EXPECT_EQ(h.fakeBuild->projects.back().cover.title, "Hi");

    QTest::keyClicks(pane->coverDetails(), "Court");
    EXPECT_EQ(h.model->project().cover.details, "Court");
    EXPECT_EQ(pane->coverTitle()->cursorPosition(), 2);  // model echoes never move the cursor
}

// Every text field shows what the bundle prints: a stored text's hidden
// characters (a direction override that would turn the date around, a
// zero-width space, an isolate) do not show, and a line break never shows as
// a box. The project keeps what it holds until the field is edited.
TEST(BundlePane, FieldsShowWhatTheBundlePrints) {
    InspectorHarness h;
    h.edit([](BundleProject& p) {
        p.cover.include = true;
        p.options.includeIndex = true;
        p.cover.title = "Hearing\u0085Bundle";
        p.cover.details = "Court\u2028of Appeal\r\nRoom\v2\u200b";
        p.cover.date = "\u202e2024-01-31";
        p.options.indexTitle = "\u2067INDEX\u2069";
    });
    BundlePane* pane = h.pane<BundlePane>();
    // U+0085, U+2028, CR LF and the vertical tab each become one line feed, with CR LF counted as
    // a single break. The zero-width space at the end of the details is dropped without leaving
    // anything.
    EXPECT_EQ(pane->coverTitle()->text(), "Hearing\nBundle");
    EXPECT_EQ(pane->coverDetails()->toPlainText(), "Court\nof Appeal\nRoom\n2");
    EXPECT_EQ(pane->indexHeading()->text(), "INDEX");
    QLineEdit* date = nullptr;
    // The date field is found by its contents. Searching for the year alone works whether or not
    // the direction override before it has been removed, so a failure shows up in the comparison
    // below and not as a field that wasn't found.
    for (QLineEdit* edit : pane->findChildren<QLineEdit*>())
        if (edit->text().contains(QStringLiteral("2024"))) date = edit;
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->text(), "2024-01-31");
    // Shown, not written: the project still holds what it held.
    EXPECT_EQ(h.model->project().cover.date, "\u202e2024-01-31");
    EXPECT_EQ(h.model->project().cover.title, "Hearing\u0085Bundle");
}

// What is typed or pasted into a field loses the characters no view shows as
// it comes in: the field, the project and so the bundle agree. A line break
// pasted into a one-line field stays in its text as a line feed.
TEST(BundlePane, TypedAndPastedTextLosesWhatDoesNotShow) {
    InspectorHarness h;
    h.edit([](BundleProject& p) {
        p.cover.include = true;
        p.cover.title.clear();
        p.cover.details.clear();
    });
    BundlePane* pane = h.pane<BundlePane>();
    QLineEdit* title = pane->coverTitle();
    title->setFocus();
    QTest::keyClicks(title, "Ab");
    // Seven characters go in and three of them stay. The cursor would stand at 9 if it still
    // counted the removed ones; it has to end at 5, after the E, or the next key typed would land
    // in the wrong place.
    title->insert(QStringLiteral("\u202eCD\u200b\u2066E\u2069"));  // as a paste inserts
    EXPECT_EQ(title->text(), "AbCDE");
    EXPECT_EQ(title->cursorPosition(), 5);
    EXPECT_EQ(h.model->project().cover.title, "AbCDE");
    QTest::keyClicks(title, "f");
    EXPECT_EQ(h.model->project().cover.title, "AbCDEf");
    // The two separators are kept as line feeds because a visible letter is in the text, in
    // contrast to text that consists of breaks alone.
    title->insert(QStringLiteral("\u2028g\u0085"));
    EXPECT_EQ(h.model->project().cover.title, "AbCDEf\ng\n");

    QPlainTextEdit* details = pane->coverDetails();
    details->setFocus();
    QTest::keyClicks(details, "Court");
    details->insertPlainText(QStringLiteral("\u202e of\u2028Appeal\u200b"));
    EXPECT_EQ(details->toPlainText(), "Court of\nAppeal");
    // "Court" is 5 characters, " of" 3, the line feed 1 and "Appeal" 6, which makes 15. The
    // removed override and zero-width space must not be counted in the cursor's position.
    EXPECT_EQ(details->textCursor().position(), 15);
    EXPECT_EQ(h.model->project().cover.details, "Court of\nAppeal");
    QTest::keyClicks(details, "!");
    EXPECT_EQ(h.model->project().cover.details, "Court of\nAppeal!");
}

// Types text key by key, as a keyboard or an input method's key events give
// characters that have no key of their own (a format character among them).
void typeKeys(QWidget* field, const QString& text) {
    for (qsizetype i = 0; i < text.size();) {
        // A character outside the basic plane takes two QChars and is sent as one key event; split
        // in two, each event would carry half a character. A high surrogate at the very end is
        // sent alone, so the loop never reads past the text.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // The key code is 0, so the field can act only on the text the event carries. sendEvent
        // delivers at once and doesn't take ownership, which is why the events can live on the
        // stack.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text.mid(i, n));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text.mid(i, n));
        QApplication::sendEvent(field, &release);
        i += n;
    }
}

// Goes through the clipboard and Ctrl+V so that the field's own paste runs and records its undo
// step, as it does for a user. It replaces whatever the clipboard held before.
void pasteInto(QWidget* field, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// Cleaning is part of the edit it cleans: whether what brought the hidden
// characters in was typed or pasted, into a one-line field or the Details
// box, the field's own history holds one step for the edit and its cleaning:
// Ctrl+Z brings back the text before the edit (and the project follows),
// redo the cleaned text, and the field has that step to undo.
TEST(BundlePane, CleaningIsPartOfTheEditItCleans) {
    InspectorHarness h;
    h.edit([](BundleProject& p) {
        p.cover.include = true;
        p.cover.title = "Hearing Bundle";
        p.cover.details.clear();
        p.options.includeIndex = true;
        p.options.indexTitle.clear();
    });
    BundlePane* pane = h.pane<BundlePane>();
    auto undo = [](QWidget* field) { QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier); };
    // This is a reference to the model's own project, not a copy, so each check below reads the
    // state after the latest edit, undo or redo.
    const BundleProject& p = h.model->project();

    // Typed into a one-line field.
    QLineEdit* heading = pane->indexHeading();
    heading->setFocus();
    // The hidden character comes in the middle of the run, with letters before and after it. One
    // undo must take back all of " ABCD"; if the cleaning were a step of its own, undo would stop
    // halfway or bring the zero-width space back.
    typeKeys(heading, QStringLiteral(" AB\u200bCD"));
    EXPECT_EQ(heading->text(), " ABCD");
    EXPECT_EQ(p.options.indexTitle, " ABCD");
    EXPECT_TRUE(heading->isUndoAvailable());
    undo(heading);
    EXPECT_EQ(heading->text(), "");
    EXPECT_EQ(p.options.indexTitle, "");
    heading->redo();
    EXPECT_EQ(heading->text(), " ABCD");
    EXPECT_EQ(p.options.indexTitle, " ABCD");

    // Pasted over a one-line field's whole text.
    QLineEdit* title = pane->coverTitle();
    title->setFocus();
    title->selectAll();
    // The pasted text has 25 characters, of which three are hidden, so the cursor belongs at 22.
    // Undo must restore the "Hearing Bundle" that the paste replaced, not the uncleaned text and
    // not an empty field.
    pasteInto(title, QStringLiteral("Claim \u202e7102-10-13\u202c No\u200b. 5"));
    EXPECT_EQ(title->text(), "Claim 7102-10-13 No. 5");
    EXPECT_EQ(title->cursorPosition(), 22);
    EXPECT_EQ(p.cover.title, "Claim 7102-10-13 No. 5");
    EXPECT_TRUE(title->isUndoAvailable());  // what Edit ▸ Undo offers
    undo(title);
    EXPECT_EQ(title->text(), "Hearing Bundle");
    EXPECT_EQ(p.cover.title, "Hearing Bundle");
    title->redo();
    EXPECT_EQ(p.cover.title, "Claim 7102-10-13 No. 5");
    // Pasted in the middle: the cursor after what was pasted.
    title->setCursorPosition(5);
    // The cursor starts at 5 and two of the four pasted characters remain, so it ends at 7, with
    // the old text still to its right. Setting the whole text anew would tend to send it to the
    // end.
    pasteInto(title, QStringLiteral("\u2066 X\u2069"));
    EXPECT_EQ(title->text(), "Claim X 7102-10-13 No. 5");
    EXPECT_EQ(title->cursorPosition(), 7);
    undo(title);
    EXPECT_EQ(title->text(), "Claim 7102-10-13 No. 5");

    // Typed into the Details box.
    QPlainTextEdit* details = pane->coverDetails();
    details->setFocus();
    // Two hidden characters fall inside one typed run of twelve, leaving ten. The Details box
    // keeps its history in its QTextDocument, unlike the one-line fields, so the same rule has to
    // be proved for it separately.
    typeKeys(details, QStringLiteral("Court A\u202eBC\u200bD"));
    EXPECT_EQ(details->toPlainText(), "Court ABCD");
    EXPECT_EQ(details->textCursor().position(), 10);
    EXPECT_TRUE(details->document()->isUndoAvailable());
    undo(details);
    EXPECT_EQ(details->toPlainText(), "");
    EXPECT_EQ(p.cover.details, "");
    details->redo();
    EXPECT_EQ(details->toPlainText(), "Court ABCD");
    EXPECT_EQ(p.cover.details, "Court ABCD");

    // Pasted into the Details box.
    QTextCursor end = details->textCursor();
    end.movePosition(QTextCursor::End);
    details->setTextCursor(end);
    // The ten characters already there, " of", a line feed and "Appeal" make 20. After undo both
    // the text and the cursor return to where they stood before the paste, at 10.
    pasteInto(details, QStringLiteral("\u202e of\u2028Appeal\u200b"));
    EXPECT_EQ(details->toPlainText(), "Court ABCD of\nAppeal");
    EXPECT_EQ(details->textCursor().position(), 20);
    EXPECT_EQ(p.cover.details, "Court ABCD of\nAppeal");
    undo(details);
    EXPECT_EQ(details->toPlainText(), "Court ABCD");
    EXPECT_EQ(details->textCursor().position(), 10);
    EXPECT_EQ(p.cover.details, "Court ABCD");
    details->redo();
    EXPECT_EQ(p.cover.details, "Court ABCD of\nAppeal");
}

// VT and FF typed or pasted give what the same text read from a project
// file gives: nothing, when nothing else shows (not line feeds, which show);
// a line break where something does.
TEST(BundlePane, LineBreaksThatShowNothingAloneAreNothing) {
    InspectorHarness h;
    h.edit([](BundleProject& p) {
        p.cover.include = true;
        p.cover.details.clear();
        p.options.includeIndex = true;
        p.options.indexTitle = "INDEX";
    });
    BundlePane* pane = h.pane<BundlePane>();
    const BundleProject& p = h.model->project();
    QLineEdit* heading = pane->indexHeading();
    heading->setFocus();
    heading->selectAll();
    // The paste replaces the selected "INDEX", and since neither character shows anything by
    // itself, the result is an empty heading and not two line feeds.
    pasteInto(heading, QStringLiteral("\v\f"));
    EXPECT_EQ(heading->text(), "");
    EXPECT_EQ(p.options.indexTitle, "");
    // Text committed by an input method arrives without a key press or a paste, so this third way
    // in needs the same cleaning. The vertical tab alone gives nothing, while the form feed
    // between A and B below becomes a line break.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\v"));
    QApplication::sendEvent(heading, &commit);
    EXPECT_EQ(p.options.indexTitle, "");
    QInputMethodEvent words;
    words.setCommitString(QStringLiteral("A\fB"));
    QApplication::sendEvent(heading, &words);
    EXPECT_EQ(p.options.indexTitle, "A\nB");

    QPlainTextEdit* details = pane->coverDetails();
    details->setFocus();
    // A space doesn't count as something that shows: the space itself stays, but the two breaks
    // after it are still dropped.
    pasteInto(details, QStringLiteral(" \v\f"));
    EXPECT_EQ(details->toPlainText(), " ");
    EXPECT_EQ(p.cover.details, " ");
}

// The rows depend on the label format, on where numbering begins and on whether there is a cover.
// The test changes these through the model and checks that the pane follows.
TEST(NumbersPane, RowsFollowTheFormatAndTheCover) {
    InspectorHarness h;
    h.model->setInspectorTab(InspectorTab::numbers);
    NumbersPane* pane = h.pane<NumbersPane>();
    FormGrid* form = pane->labelsForm();
    auto format = [&](LabelFormat f) { h.edit([f](BundleProject& p) { p.options.labels.format = f; }); };

    format(LabelFormat::bates);
    EXPECT_TRUE(rowVisible(form, pane->prefix()));
    EXPECT_EQ(pane->prefixLabel()->text(), "Bates prefix");
    EXPECT_EQ(pane->prefix()->placeholderText(), "VEXO");
    EXPECT_TRUE(rowVisible(form, pane->digits()));
    QTest::keyClicks(pane->prefix(), "PROD");
    EXPECT_EQ(pane->example()->text(), "Example: PROD000012");

    // Both formats share one stored prefix, so "PROD" is kept across the change and only the row's
    // name and example text differ. The digits row goes and the padding with it: PROD000012
    // becomes PROD12.
    format(LabelFormat::number);  // the prefix stays, now as the text before
    EXPECT_EQ(pane->prefixLabel()->text(), "Text before");
    EXPECT_EQ(pane->prefix()->placeholderText(), "p. ");
    EXPECT_EQ(pane->prefix()->text(), "PROD");
    EXPECT_FALSE(rowVisible(form, pane->digits()));
    EXPECT_EQ(pane->example()->text(), "Example: PROD12");

    format(LabelFormat::none);
    EXPECT_FALSE(rowVisible(form, pane->prefix()));
    EXPECT_FALSE(rowVisible(form, pane->digits()));
    EXPECT_TRUE(rowVisible(form, pane->start()));
    EXPECT_TRUE(rowVisible(form, pane->size()));
    EXPECT_EQ(pane->example()->text(), "Example: no label stamped (numbers still used in the index)");

    EXPECT_TRUE(rowVisible(form, pane->stampCover()));
    // Numbering from after the index leaves the cover without a number, so there is nothing to
    // offer for stamping it. The next edit puts the numbering back to the first page, so that the
    // missing cover is the only reason left for the row to hide.
    h.edit([](BundleProject& p) { p.options.labels.numberFrom = NumberFrom::afterIndex; });
    EXPECT_FALSE(rowVisible(form, pane->stampCover()));
    h.edit([](BundleProject& p) {
        p.options.labels.numberFrom = NumberFrom::firstPage;
        p.cover.include = false;
    });
    EXPECT_FALSE(rowVisible(form, pane->stampCover()));
}

TEST(NumbersPane, SteppersStopAtTheirLimitsAndNumbersKeepAll64Bits) {
    InspectorHarness h;
    h.model->setInspectorTab(InspectorTab::numbers);
    NumbersPane* pane = h.pane<NumbersPane>();
    h.edit([](BundleProject& p) { p.options.labels.format = LabelFormat::bates; });
    // The digits run from 1 to 10 and the size from 7 to 16, nine steps each, so twelve clicks
    // reach the end from any value in range and then press against it.
    for (int i = 0; i < 12; ++i) pane->digits()->up()->click();
    EXPECT_EQ(h.model->project().options.labels.digits, 10);
    EXPECT_EQ(pane->digits()->label()->text(), "Digits: 10");
    for (int i = 0; i < 12; ++i) pane->digits()->down()->click();
    EXPECT_EQ(h.model->project().options.labels.digits, 1);
    for (int i = 0; i < 12; ++i) pane->size()->up()->click();
    EXPECT_EQ(h.model->project().options.labels.fontSize, 16);
    EXPECT_EQ(pane->size()->label()->text(), "Size: 16 pt");
    for (int i = 0; i < 12; ++i) pane->size()->down()->click();
    EXPECT_EQ(h.model->project().options.labels.fontSize, 7);

    // Values from a file outside the ranges show as they are, and a step pulls them in.
    h.edit([](BundleProject& p) {
        p.options.labels.digits = 40;
        p.options.labels.fontSize = std::numeric_limits<double>::quiet_NaN();
        p.options.labels.start = maxInt;
    });
    EXPECT_EQ(pane->digits()->label()->text(), "Digits: 40");
    EXPECT_EQ(pane->size()->label()->text(), "Size: \u2013 pt");
    EXPECT_EQ(pane->start()->text(), "9223372036854775807");
    EXPECT_EQ(pane->example()->text(), "Example: 9223372036854775807");  // the prefix is still empty
    // 40 less one is 39, which is still too large, so the single click lands on 10. The value
    // stays 40 until the user steps it; showing it doesn't change it.
    pane->digits()->down()->click();
    EXPECT_EQ(h.model->project().options.labels.digits, 10);
    EXPECT_EQ(h.model->project().options.labels.start, maxInt);  // never clamped by showing it

    pane->start()->selectAll();
    QTest::keyClicks(pane->start(), "-12");
    EXPECT_EQ(h.model->project().options.labels.start, -12);
    pane->start()->selectAll();
    // Each key that leaves a valid number is written. Eighteen nines still fit in 64 bits and
    // nineteen do not, so the last two of the twenty keys change nothing and the project keeps the
    // value of the first eighteen.
    QTest::keyClicks(pane->start(), "99999999999999999999");  // beyond 64 bits: not written
    EXPECT_EQ(h.model->project().options.labels.start, 999999999999999999);
    QTest::keyClick(pane->word(), Qt::Key_End);
    QTest::keyClicks(pane->word(), "Exhibit");
    EXPECT_EQ(h.model->project().options.tabs.word, "TabExhibit");
}

TEST(LayoutPane, DependentSwitchesHideAndKeepTheirValues) {
    InspectorHarness h;
    h.model->setInspectorTab(InspectorTab::layout);
    LayoutPane* pane = h.pane<LayoutPane>();
    // The two forms are reached through the parent of a field in each. Moving a field into a
    // nested widget would make these casts give null.
    auto* form = qobject_cast<FormGrid*>(pane->normalize()->parentWidget()->layout());
    auto* printing = qobject_cast<FormGrid*>(pane->doubleSided()->parentWidget()->layout());
    EXPECT_EQ(pane->paper()->currentText(), "A4");  // the court preset's paper and fitting
    EXPECT_TRUE(pane->normalize()->isChecked());
    EXPECT_TRUE(rowVisible(form, pane->roomForLabel()));
    // Flips the switch away from the value the preset gave it. If hiding the row reset it to its
    // default, the comparison after the row comes back would notice.
    pane->roomForLabel()->click();
    const bool room = h.model->project().options.roomForLabel;
    pane->normalize()->click();
    EXPECT_FALSE(h.model->project().options.normalize);
    EXPECT_FALSE(rowVisible(form, pane->roomForLabel()));
    EXPECT_EQ(h.model->project().options.roomForLabel, room);
    pane->normalize()->click();
    EXPECT_TRUE(rowVisible(form, pane->roomForLabel()));
    EXPECT_EQ(pane->roomForLabel()->isChecked(), room);
    EXPECT_FALSE(rowVisible(printing, pane->blankPageText()));
    pane->doubleSided()->click();
    EXPECT_TRUE(rowVisible(printing, pane->blankPageText()));
    emit pane->paper()->activated(0);
    EXPECT_EQ(h.model->project().options.paper, Paper::letter);
}

TEST(SelectionPane, ShowsTheSelectedItemByIdAndDropsWritesForAGoneOne) {
    InspectorHarness h(true);
    h.loadCourt();
    h.model->setInspectorTab(InspectorTab::item);
    SelectionPane* pane = h.pane<SelectionPane>();
    EXPECT_EQ(pane->shown(), SelectionPane::Shown::hint);
    EXPECT_FALSE(pane->hint()->isHidden());

    const Uuid firstSection = h.model->project().sections[0].id;
    // The tests hold on to ids, not positions, because an id still names the same item after
    // others are added, moved or removed.
    const Uuid doc = h.model->project().sections[0].documents[1].id;
    h.model->select(doc);
    EXPECT_EQ(pane->shown(), SelectionPane::Shown::document);
    EXPECT_EQ(pane->documentTitle()->text(), "Particulars of Claim");
    EXPECT_EQ(pane->documentDate()->text(), "12 Feb 2026");
    EXPECT_EQ(pane->fileLabel()->toolTip(), "Particulars of Claim.pdf");  // a sample has no path
    h.edit([&](BundleProject& p) { p.sections[0].documents[1].path = "/home/ann/Cases/Particulars of Claim.pdf"; });
    EXPECT_EQ(pane->fileLabel()->toolTip(), "/home/ann/Cases/Particulars of Claim.pdf");
    EXPECT_EQ(pane->fileLabel()->text(), "Particulars of Claim.pdf") << "the file name; the path in the tooltip";
    EXPECT_FALSE(rowVisible(pane->documentForm(), pane->inBundle()));  // no plan yet
    // Page numbers come from the plan, so the "In bundle" row can appear only after a build has
    // made one.
    ASSERT_TRUE(h.build());
    EXPECT_TRUE(rowVisible(pane->documentForm(), pane->inBundle()));
    EXPECT_EQ(pane->inBundle()->text(), "7\u201312");
    EXPECT_EQ(pane->tabLabel()->text(), "Tab");
    EXPECT_EQ(pane->tabValue()->text(), "2");
    // With no tab word there is nothing to name the row after, so it falls back to "Label".
    h.edit([](BundleProject& p) { p.options.tabs.word = ""; });
    EXPECT_EQ(pane->tabLabel()->text(), "Label");

    // The suggestion area.
    FormGrid* form = pane->documentForm();
    EXPECT_FALSE(rowVisible(form, pane->suggestButton()));  // no local model
    h.model->setAiStatus(AIAvailability::available());
    EXPECT_TRUE(rowVisible(form, pane->suggestButton()));
    // While a title is being worked out the progress bar takes the button's place, so a second
    // request can't be started for the same document. A suggestion that arrives ends the progress
    // display, even though the document is still in the set of those being worked on.
    h.model->setSuggestingTitles({doc});
    EXPECT_FALSE(rowVisible(form, pane->suggestButton()));
    EXPECT_TRUE(rowVisible(form, pane->progress()));
    h.model->setTitleSuggestions({{doc, {"Particulars of Claim (Amended)", "Particulars of Claim"}}});
    EXPECT_FALSE(rowVisible(form, pane->progress()));
    EXPECT_EQ(pane->suggestion()->text(), "Suggested: Particulars of Claim (Amended)");
    QUndoStack stack;
    // The inspector works on the undo stack it is given. Taking the suggestion pushes one command,
    // and a single undo brings the old title back into the field.
    h.inspector->setUndoStack(&stack);
    pane->useButton()->click();
    EXPECT_EQ(pane->documentTitle()->text(), "Particulars of Claim (Amended)");
    EXPECT_EQ(stack.count(), 1);
    stack.undo();
    EXPECT_EQ(pane->documentTitle()->text(), "Particulars of Claim");
    // Clears the running request first, so that the missing file alone explains why the button
    // stays hidden. The Locate button is offered in its place.
    h.model->setSuggestingTitles({});
    h.model->setMissing({doc});
    EXPECT_FALSE(rowVisible(form, pane->suggestButton()));
    EXPECT_TRUE(rowVisible(form, pane->locateButton()));

    // A section.
    h.model->select(firstSection);
    EXPECT_EQ(pane->shown(), SelectionPane::Shown::section);
    EXPECT_EQ(pane->sectionTitle()->text(), "Statements of Case");
    // An empty heading is a valid value: it is stored as empty, and "No heading" is only the
    // field's example text.
    pane->sectionTitle()->selectAll();
    QTest::keyClick(pane->sectionTitle(), Qt::Key_Backspace);
    EXPECT_EQ(h.model->project().sections[0].title, "");
    EXPECT_EQ(pane->sectionTitle()->placeholderText(), "No heading");
    pane->dividerSwitch()->click();
    EXPECT_FALSE(h.model->project().sections[0].divider);

    // The selected document goes from the project while selected: a write for it is dropped.
    h.model->select(doc);
    // Removes the document with the selected id, which stood at position 1. The pane finds its
    // item by id, so it must show the hint now and not the document that has moved into that
    // position.
    h.edit([&](BundleProject& p) { p.sections[0].documents.erase(p.sections[0].documents.begin() + 1); });
    EXPECT_EQ(pane->shown(), SelectionPane::Shown::hint);
    // A copy this time, so that it can be compared with the project after the key has been sent.
    // The event goes straight to the field although the pane shows the hint, as a late key might,
    // and the write must not reach any other document.
    const BundleProject before = h.model->project();
    QTest::keyClicks(pane->documentTitle(), "x");
    EXPECT_EQ(h.model->project(), before);

    // Remove from Bundle clears the selection and shows the hint.
    const Uuid other = h.model->project().sections[1].documents[0].id;
    h.model->select(other);
    pane->removeDocumentButton()->click();
    EXPECT_FALSE(h.model->project().locate(other));
    EXPECT_FALSE(h.model->selection());
    EXPECT_EQ(pane->shown(), SelectionPane::Shown::hint);
    // The removal was the last command pushed, so one undo puts the document back under the same
    // id.
    stack.undo();
    EXPECT_TRUE(h.model->project().locate(other));
}

// Titles, file names and a model's answers come from outside: markup in them
// shows as the characters it is, and direction controls do not reach a label.
TEST(SelectionPane, OutsideTextShowsAsItStands) {
    InspectorHarness h(true);
    h.loadCourt();
    h.model->setInspectorTab(InspectorTab::item);
    SelectionPane* pane = h.pane<SelectionPane>();
    const Uuid doc = h.model->project().sections[0].documents[1].id;
    h.model->select(doc);
    h.edit([&](BundleProject& p) {
        p.sections[0].documents[1].path = "/home/ann/<b>Cases</b>/\u202eClaim.pdf";
        p.sections[0].documents[1].fileName = "\u202e<b>Claim</b>.pdf";
        p.options.tabs.word = "<i>Tab</i>";
    });
    // The suggestion is plain text as well: the tags must be visible characters in the label, both
    // in its full text and in what it draws after shortening.
    h.model->setTitleSuggestions({{doc, {"<b>x</b>", "Particulars of Claim"}}});
    ASSERT_TRUE(h.build());

    // These labels draw their text as it stands (never as markup).
    EXPECT_EQ(pane->suggestion()->text(), "Suggested: <b>x</b>");
    EXPECT_EQ(pane->suggestion()->displayedText(), "Suggested: <b>x</b>");
    EXPECT_EQ(pane->tabLabel()->text(), "<i>Tab</i>");
    // The file's name in the row, its full path in the tooltip.
    EXPECT_EQ(pane->fileLabel()->text(), "<b>Claim</b>.pdf");
    // A tooltip that looks like markup is handed over escaped: it reads literally.
    QTextDocument tip;
    // Reads the tooltip as rich text, as Qt does with a tooltip that looks like markup. Without
    // escaping, the <b> tags would be consumed and the path would read /home/ann/Cases/Claim.pdf.
    // The direction override must be gone too.
    tip.setHtml(pane->fileLabel()->toolTip());
    EXPECT_EQ(tip.toPlainText(), "/home/ann/<b>Cases</b>/Claim.pdf");
}

// The section's and the document's fields show what the bundle prints, as
// the Bundle pane's do.
TEST(SelectionPane, FieldsShowWhatTheBundlePrints) {
    InspectorHarness h;
    h.loadCourt();
    h.model->setInspectorTab(InspectorTab::item);
    SelectionPane* pane = h.pane<SelectionPane>();
    // The stored texts are changed before anything is selected, so the checks cover the first
    // filling of the fields and not an update of fields already on show.
    h.edit([&](BundleProject& p) {
        p.sections[0].title = "\u202eINDEX";
        p.sections[0].documents[0].title = "Claim\u200b\u2028Form";
        p.sections[0].documents[0].date = "\u202e2024-01-31";
    });
    h.model->select(h.model->project().sections[0].id);
    QApplication::processEvents();
    EXPECT_EQ(pane->sectionTitle()->text(), "INDEX");
    h.model->select(h.model->project().sections[0].documents[0].id);
    QApplication::processEvents();
    EXPECT_EQ(pane->documentTitle()->text(), "Claim\nForm");
    EXPECT_EQ(pane->documentDate()->text(), "2024-01-31");
}

TEST(SelectionPane, RenameAndAddSectionPutTheFocusInTheTitleField) {
    InspectorHarness h;
    h.loadCourt();
    h.inspector->activateWindow();
    // A widget has the keyboard focus only while its window is active, so without this wait the
    // hasFocus checks could fail for reasons unrelated to the pane.
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.inspector.get()));
    const Uuid doc = h.model->project().sections[2].documents[0].id;
    ASSERT_TRUE(h.pane<BundlePane>());
    // The call has to switch the tab, build the pane, select the document and then focus its
    // title. The focus follows on a later turn of the event loop, which is why it is checked both
    // before and after processEvents.
    h.model->editTitle(doc);  // from the Bundle tab: the pane appears and takes the focus
    SelectionPane* pane = h.pane<SelectionPane>();
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->documentTitle()->hasFocus());  // on a later turn of the event loop
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->documentTitle()->hasFocus());

    // The court sample has three sections, so the new one is named "Section 4". It is selected at
    // once and its title takes the focus, ready to be typed over.
    h.model->addSection();
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->shown(), SelectionPane::Shown::section);
    EXPECT_EQ(pane->sectionTitle()->text(), "Section 4");
    EXPECT_TRUE(pane->sectionTitle()->hasFocus());

    // Rename… while the pane is shown.
    h.model->editTitle(doc);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->documentTitle()->hasFocus());
    // With the item tab already open the same pane is used again, so the focus request has to work
    // without a new pane being made.
    EXPECT_EQ(h.inspector->pane(), pane);
}

}  // namespace
}  // namespace plenwick::app

namespace plenwick::app {
namespace {

// Pictures of every pane with the court sample built (saved when
// PLENWICK_SHOTS names a folder), and what each must show.
TEST(InspectorShots, EveryPaneWithTheCourtSample) {
    InspectorHarness h(true);
    h.loadCourt();
    // The build must come first: the check of the numbers pane reads plan()->total and needs a
    // plan to exist.
    ASSERT_TRUE(h.build());
    h.inspector->resize(330, 860);
    QCoreApplication::processEvents();
    test::shoot(h.inspector.get(), "inspector-bundle");
    EXPECT_EQ(h.pane<BundlePane>()->coverTitle()->text(), "Hearing Bundle");

    h.model->setInspectorTab(InspectorTab::numbers);
    QCoreApplication::processEvents();
    test::shoot(h.inspector.get(), "inspector-numbers");
    // If the sample ever shrank below 12 pages the expected text would be "Example: ?", which the
    // pane doesn't show, so the test also requires a sample of at least 12 pages.
    EXPECT_EQ(h.pane<NumbersPane>()->example()->text(),
              QStringLiteral("Example: %1").arg(h.model->plan()->total >= 12 ? "12" : "?"));

    h.edit([](BundleProject& p) {
        p.options.labels.format = LabelFormat::bates;
        p.options.labels.prefix = "HB";
    });
    QCoreApplication::processEvents();
    test::shoot(h.inspector.get(), "inspector-numbers-bates");
    EXPECT_EQ(h.pane<NumbersPane>()->example()->text(), "Example: HB000012");

    h.model->setInspectorTab(InspectorTab::layout);
    QCoreApplication::processEvents();
    test::shoot(h.inspector.get(), "inspector-layout");

    const Uuid doc = h.model->project().sections[1].documents[0].id;
    // The suggestion is set while another tab is open, so the pane made by editTitle has to read
    // it from the model when it first appears.
    h.model->setTitleSuggestions({{doc, {"Statement of Jessamy Pendrick", "Witness Statement of Jessamy Pendrick"}}});
    h.model->editTitle(doc);
    QCoreApplication::processEvents();
    test::shoot(h.inspector.get(), "inspector-selection-document");
    h.model->select(h.model->project().sections[2].id);
    QCoreApplication::processEvents();
    test::shoot(h.inspector.get(), "inspector-selection-section");
    // Clearing the selection leaves the item tab open, and the pane goes back to its hint.
    h.model->select(std::nullopt);
    QCoreApplication::processEvents();
    test::shoot(h.inspector.get(), "inspector-selection-none");
    EXPECT_EQ(h.pane<SelectionPane>()->shown(), SelectionPane::Shown::hint);
}

}  // namespace
}  // namespace plenwick::app
