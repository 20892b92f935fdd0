// Using and dismissing suggested titles, with undo.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/model/AppModel.h"
#include "support/Fakes.h"

namespace plenwick::app {
namespace {

// Runs an AppModel on fake UI, timers and settings, with one section holding documents titled a, b
// and c. The UI fake is kept as a member so that tests can read what was announced.
struct TitlesHarness {
    QTemporaryDir folder;
    std::shared_ptr<test::FakeUi> ui = std::make_shared<test::FakeUi>();
    std::unique_ptr<AppModel> model;
    std::vector<Uuid> ids;
    TitlesHarness() {
        AppServices s;
        s.ui = ui;
        s.timers = std::make_shared<test::FakeTimers>();
        s.settings = std::make_shared<test::FakeSettings>();
        s.previewFolder = folder.path();
        model = std::make_unique<AppModel>(false, s);
        // This is a copy: the documents reach the model only through setProject below. The loop
        // needs the new model's project to have a section already.
        BundleProject p = model->project();
        for (const char* t : {"a", "b", "c"}) {
            BundleDocument d;
            d.title = t;
            // Adding the document copies it with its id, so ids[0], ids[1] and ids[2] stand for a,
            // b and c.
            ids.push_back(d.id);
            p.sections[0].documents.push_back(d);
        }
        model->setProject(p);
    }
    std::string titles() const {
        std::string out;
        for (const auto& d : model->project().sections[0].documents) out += d.title + ",";
        return out;
    }
};

TEST(TitleUse, UseAllIsOneStepThatUndoesAndRedoes) {
    TitlesHarness h;
    AppModel& m = *h.model;
    // The second string of each pair equals the document's current title, so all three suggestions
    // apply.
    m.setTitleSuggestions({{h.ids[0], {"Lease", "a"}}, {h.ids[1], {"Deed", "b"}}, {h.ids[2], {"Will", "c"}}});
    test::FakeUndo undo;
    m.useAllSuggestedTitles(&undo);
    EXPECT_EQ(h.titles(), "Lease,Deed,Will,");
    ASSERT_EQ(undo.steps.size(), 1u);
    EXPECT_EQ(undo.steps[0].text, "Use Suggested Titles");
    EXPECT_EQ(h.ui->announced.back(), "Used 3 suggested titles");
    EXPECT_TRUE(m.titleSuggestions().empty());
    undo.undo();
    EXPECT_EQ(h.titles(), "a,b,c,");
    EXPECT_TRUE(m.titleSuggestions().empty());  // used suggestions stay used
    undo.redo();
    EXPECT_EQ(h.titles(), "Lease,Deed,Will,");
}

TEST(TitleUse, UseOneAndDismiss) {
    TitlesHarness h;
    AppModel& m = *h.model;
    m.setTitleSuggestions({{h.ids[0], {"Lease", "a"}}, {h.ids[1], {"Deed", "b"}}});
    m.useSuggestedTitle(h.ids[0], nullptr);  // no undo stack: still works
    EXPECT_EQ(h.titles(), "Lease,b,c,");
    EXPECT_EQ(h.ui->announced.back(), "Title set to Lease");
    m.dismissSuggestedTitle(h.ids[1]);
    EXPECT_TRUE(m.titleSuggestions().empty());
    test::FakeUndo undo;
    m.useAllSuggestedTitles(&undo);  // nothing pending: nothing registered or announced
    EXPECT_TRUE(undo.steps.empty());
    // The single announcement is the one from useSuggestedTitle; neither the dismissal nor the
    // empty use of all added another.
    EXPECT_EQ(h.ui->announced.size(), 1);
}

}  // namespace
}  // namespace plenwick::app
