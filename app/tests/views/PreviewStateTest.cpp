// The preview's reload and go-to decisions, against a recording view.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "app/views/PreviewState.h"

namespace plenwick::app {
namespace {

// A view whose files are a table of page counts and modification stamps.
struct FakeView : PreviewTarget {
    struct File {
        std::optional<std::int64_t> stamp;
        std::optional<std::int64_t> pages;  // none: not a PDF
    };
    std::map<QString, File> files;
    std::optional<std::int64_t> pages;  // the shown document's
    std::int64_t page = 0;               // in view
    std::vector<std::optional<QString>> loads;
    std::vector<std::int64_t> gotos;

    std::optional<std::int64_t> modificationStamp(const QString& path) override {
        auto it = files.find(path);
        return it == files.end() ? std::nullopt : it->second.stamp;
    }
    std::optional<std::int64_t> currentPage() override {
        if (!pages) return std::nullopt;
        return page;
    }
    std::optional<std::int64_t> pageCount() override { return pages; }
    void load(const std::optional<QString>& path) override {
        loads.push_back(path);
        pages.reset();
        page = 0;
        if (!path) return;
        auto it = files.find(*path);
        if (it != files.end()) pages = it->second.pages;
    }
    void goTo(std::int64_t p) override {
        gotos.push_back(p);
        page = p;
    }
};

const QString a = QStringLiteral("/p/preview-1.pdf");
const QString b = QStringLiteral("/p/preview-2.pdf");

Jump jump(std::int64_t page, std::int64_t serial) { return Jump{page, serial}; }

TEST(PreviewState, ReloadsOnlyWhenTheFileOrItsTimeChanges) {
    FakeView view;
    view.files[a] = {100, 10};
    PreviewState state;
    state.update(view, a, std::nullopt);
    ASSERT_EQ(view.loads.size(), 1u);
    EXPECT_TRUE(view.gotos.empty()) << "a first document opens at its first page without a go-to";

    // Same file, same time: the reader stays where the user scrolled.
    view.page = 5;
    state.update(view, a, std::nullopt);
    EXPECT_EQ(view.loads.size(), 1u);
    EXPECT_EQ(view.page, 5);

    // Same file rewritten: reload, keeping the page in view.
    view.files[a].stamp = 200;
    state.update(view, a, std::nullopt);
    ASSERT_EQ(view.loads.size(), 2u);
    EXPECT_EQ(view.gotos, std::vector<std::int64_t>{5});

    // A file whose time cannot be read counts as having none, and stays
    // unread until something changes.
    view.files[b] = {std::nullopt, std::nullopt};
    state.update(view, b, std::nullopt);
    EXPECT_EQ(view.loads.size(), 3u);
    EXPECT_FALSE(view.pages) << "an unreadable preview shows nothing";
    state.update(view, b, std::nullopt);
    EXPECT_EQ(view.loads.size(), 3u) << "the same unreadable file is not tried again";
    EXPECT_EQ(state.path(), b);

    // No file: nothing shown; a file again: loaded again.
    state.update(view, std::nullopt, std::nullopt);
    EXPECT_EQ(view.loads.back(), std::nullopt);
    state.update(view, std::nullopt, std::nullopt);
    EXPECT_EQ(view.loads.size(), 4u);
    state.update(view, a, std::nullopt);
    EXPECT_EQ(view.loads.size(), 5u);
}

TEST(PreviewState, KeepsThePageAcrossReloadsWithinTheNewDocument) {
    struct Case {
        const char* name;
        std::int64_t inView;
        std::int64_t newPages;
        std::vector<std::int64_t> gotos;
    };
    const Case cases[] = {
        {"page 7 in view, 10 pages again", 6, 10, {6}},
        {"page 7 in view, only 4 pages now", 6, 4, {3}},
        {"first page in view: no go-to", 0, 10, {}},
        {"new document is empty", 6, 0, {}},
    };
    for (const Case& c : cases) {
        FakeView view;
        view.files[a] = {1, 10};
        view.files[b] = {2, c.newPages};
        PreviewState state;
        state.update(view, a, std::nullopt);
        view.page = c.inView;
        state.update(view, b, std::nullopt);
        EXPECT_EQ(view.gotos, c.gotos) << c.name;
    }
}

TEST(PreviewState, EachJumpIsCarriedOutOnce) {
    FakeView view;
    view.files[a] = {1, 10};
    view.files[b] = {2, 10};
    PreviewState state;

    // A jump before any document waits for the first document.
    state.update(view, std::nullopt, jump(4, 1));
    EXPECT_TRUE(view.gotos.empty());
    state.update(view, a, jump(4, 1));
    EXPECT_EQ(view.gotos, std::vector<std::int64_t>{4});
    EXPECT_EQ(state.serial(), 1);

    // Delivered again (another change of the pane): nothing, even after the
    // user scrolled away.
    view.page = 8;
    state.update(view, a, jump(4, 1));
    EXPECT_EQ(view.gotos.size(), 1u);
    EXPECT_EQ(view.page, 8);

    // The same page asked for again is a new request.
    state.update(view, a, jump(4, 2));
    EXPECT_EQ(view.gotos, (std::vector<std::int64_t>{4, 4}));

    // Past the end: the last page.
    state.update(view, a, jump(12, 3));
    EXPECT_EQ(view.gotos.back(), 9);

    // A reload and a new jump in one update: the old page first, then the
    // requested one.
    view.page = 7;
    state.update(view, b, jump(2, 4));
    EXPECT_EQ(view.gotos, (std::vector<std::int64_t>{4, 4, 9, 7, 2}));
}

TEST(PreviewState, AJumpIntoAnEmptyDocumentWaits) {
    FakeView view;
    view.files[a] = {1, 0};
    view.files[b] = {2, 3};
    PreviewState state;
    state.update(view, a, jump(1, 1));
    EXPECT_TRUE(view.gotos.empty());
    EXPECT_EQ(state.serial(), 0);
    state.update(view, b, jump(1, 1));
    EXPECT_EQ(view.gotos, std::vector<std::int64_t>{1});
}

// Another bundle is not a rebuild of this one: its first preview opens at
// its first page, whatever page the old bundle showed.
TEST(PreviewState, AnotherBundleOpensAtItsFirstPage) {
    FakeView view;
    view.files[a] = {100, 30};
    view.files[b] = {200, 30};
    const QString c = QStringLiteral("/p/preview-3.pdf");
    view.files[c] = {300, 30};
    PreviewState state;
    state.update(view, a, std::nullopt);
    view.page = 17;
    state.startAfresh();
    state.update(view, a, std::nullopt);  // the old bundle's preview stays until the new one is built
    EXPECT_EQ(view.page, 17);
    state.update(view, b, std::nullopt);
    EXPECT_EQ(view.page, 0);
    EXPECT_EQ(view.loads.size(), 2u);
    view.page = 5;
    state.update(view, c, std::nullopt);  // its own rebuilds keep the page again
    EXPECT_EQ(view.page, 5);
}

}  // namespace
}  // namespace plenwick::app
