// The pages the bundle makes itself: cover, section dividers, tab sheets and
// blank pages, all at the paper size W x H.
#include <algorithm>
#include <string>

#include "model/Text.h"
#include "plan/IndexLayout.h"
#include "render/RenderState.h"
#include "render/Warnings.h"

namespace plenwick::BundleRenderer {

using detail::drawBlock;
using platform::DrawingContext;

namespace {

// Most documents a divider names; the section's later ones are left off its list, and nothing on
// the page says that more follow.
constexpr std::size_t kDividerListLimit = 18;

// Gives null for an index out of range, negative ones included, so the callers draw an empty title
// instead of reading past a vector. The pointer is into the project and holds only while its
// vectors are unchanged.
const BundleDocument* projectDocument(const BundleProject& project, std::int64_t s, std::int64_t d) {
    if (s < 0 || s >= static_cast<std::int64_t>(project.sections.size())) return nullptr;
    const auto& documents = project.sections[static_cast<std::size_t>(s)].documents;
    if (d < 0 || d >= static_cast<std::int64_t>(documents.size())) return nullptr;
    return &documents[static_cast<std::size_t>(d)];
}

}  // namespace

// Here y grows upwards, so a block that hangs from a height is measured first and drawn at that
// height less its own. The size and width given to textHeight must match those given to drawBlock,
// or the blocks drift apart.
void drawCover(const BundleProject& project, const DrawingContext& context, double W, double H) {
    const CoverInfo& cover = project.cover;
    const double grey = 0.1;
    const double x = 80;
    const double w = W - 160;

    // A double frame.
    detail::strokeRect(context, {40, 40, W - 80, H - 80}, 0.15, 1.5);
    detail::strokeRect(context, {45, 45, W - 90, H - 90}, 0.15, 0.5);

    // Details near the top, growing downwards from 0.84 H.
    // A field that shows nothing (text::isBlank) takes no room and no words.
    if (!text::isBlank(cover.details)) {
        double hD = IndexLayout::textHeight(cover.details, false, 12, w);
        drawBlock(context, cover.details, false, false, grey, {x, 0.84 * H - hD, w, hD}, 12);
    }

    // Title, then a short centred rule below it.
    double y = 0.68 * H;
    std::string title = project.title();
    double hT = IndexLayout::textHeight(title, true, 28, w);
    drawBlock(context, title, true, false, grey, {x, y - hT, w, hT}, 28);
    // From here y is the rule's height, and the subtitle is placed from it. With H = 800 and a
    // title 34 high: 544 - 34 - 14 = 496 for the rule, and the subtitle's top is at 478.
    y = y - hT - 14;
    detail::strokeLine(context, {W / 2 - 60, y}, {W / 2 + 60, y}, 0.2, 1);

    if (!text::isBlank(cover.subtitle)) {
        y -= 18;
        double hS = IndexLayout::textHeight(cover.subtitle, false, 15, w);
        y -= hS;
        drawBlock(context, cover.subtitle, false, false, grey, {x, y, w, hS}, 15);
    }

    // Bottom lines, standing on y = 110 and growing upwards.
    std::string bottom;
    if (!text::isBlank(cover.preparedBy)) bottom = preparedBy(cover.preparedBy);
    // The line break goes in only after a preparer's line, so a date alone does not start with an
    // empty line.
    if (!text::isBlank(cover.date)) bottom += (bottom.empty() ? "" : "\n") + cover.date;
    if (!bottom.empty()) {
        double hB = IndexLayout::textHeight(bottom, false, 11, w);
        drawBlock(context, bottom, false, false, grey, {x, 110, w, hB}, 11);
    }
}

void drawDivider(const BundleProject& project, const BundlePlan& plan, std::int64_t s, const DrawingContext& context,
                 double W, double H) {
    if (s < 0 || s >= static_cast<std::int64_t>(project.sections.size())) return;
    const BundleSection& section = project.sections[static_cast<std::size_t>(s)];

    // An untitled section takes the number of the titled section before it.
    std::int64_t n = 0;
    // Section s itself is counted when titled: titles "A", "", "B" give 1, 1, 2. Untitled sections
    // before the first titled one count 0, which the max below raises to 1.
    for (std::int64_t k = 0; k <= s; ++k)
        if (!text::isBlank(project.sections[static_cast<std::size_t>(k)].title)) ++n;
    std::string number = text::decimal(std::max<std::int64_t>(n, 1));

    drawBlock(context, sectionHeading(number), true, false, 0.4, {80, 0.62 * H, W - 160, 18}, 12);

    std::string title = text::isBlank(section.title) ? untitledSection(number) : section.title;
    double hT = IndexLayout::textHeight(title, true, 30, W - 160);
    double y = 0.62 * H - 14 - hT;
    drawBlock(context, title, true, false, 0.1, {80, y, W - 160, hT}, 30);

    // The section's first documents, one line each: tab, three spaces, title.
    std::string list;
    std::size_t listed = 0;
    for (const auto& entry : plan.documents) {
        // Skipped before the limit is tested, so other sections' documents do not use up the list.
        if (entry.section != s) continue;
        if (listed == kDividerListLimit) break;
        const BundleDocument* doc = projectDocument(project, s, entry.document);
        if (listed > 0) list += "\n";
        // A planned document that the project lacks keeps its line, with the tab alone.
        list += entry.tab + "   " + (doc ? doc->title : std::string());
        ++listed;
    }
    if (listed == 0) return;
    double hL = IndexLayout::textHeight(list, false, 11, W - 240);
    // Hung 36 below the title's lower edge, so a title of more lines pushes the list down.
    drawBlock(context, list, false, false, 0.3, {120, y - 36 - hL, W - 240, hL}, 11);
}

// Both s and d are matched against the plan for the tab and used as project indexes for the title;
// whichever is not found is drawn as empty text.
void drawTabSheet(const BundleProject& project, const BundlePlan& plan, std::int64_t s, std::int64_t d,
                  const DrawingContext& context, double W, double H) {
    std::string label;
    for (const auto& entry : plan.documents) {
        if (entry.section == s && entry.document == d) {
            label = entry.tab;
            break;
        }
    }
    const BundleDocument* doc = projectDocument(project, s, d);
    std::string title = doc ? doc->title : std::string();

    const std::string& tabWord = project.options.tabs.word;
    std::string word = text::isBlank(tabWord) ? std::string() : text::toUpper(text::trimHorizontal(tabWord));
    if (!word.empty()) drawBlock(context, word, true, false, 0.35, {80, 0.62 * H, W - 160, 30}, 22);
    // A fixed band from 118 to 6 below 0.62 H, not measured from the text, so the label stays in
    // place when there is no word above it.
    drawBlock(context, label, true, false, 0.1, {80, 0.62 * H - 118, W - 160, 112}, 96);
    double h = IndexLayout::textHeight(title, false, 16, W - 160);
    // The title's top stays 140 below 0.62 H, 22 under the label's band, and further lines grow
    // downwards.
    drawBlock(context, title, false, false, 0.1, {80, 0.62 * H - 140 - h, W - 160, h}, 16);
}

void drawBlankPage(const BundleProject& project, const DrawingContext& context, double W, double H) {
    if (!project.options.blankPageText) return;
    // The box is 20 high and starts 10 below half the height, which centres it on the page.
    drawBlock(context, blankPageText(), false, true, 0.45, {72, 0.5 * H - 10, W - 144, 20},
              10);
}

}  // namespace plenwick::BundleRenderer
