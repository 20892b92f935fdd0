// Page findings and word tests: what keeps a source page from coming out in
// the bundle exactly as a reader shows it, composed from the layer states,
// the content scan, the annotation marks and the form-field verdicts; whether
// words lie under a rectangle of a page; and which pages of a written file
// have words that cannot be searched or copied.
#include <algorithm>
#include <exception>

#include <qpdf/QPDF.hh>

#include "base/Faults.h"
#include "pdf/FaithfulPDF.h"
#include "pdf/PageCost.h"
#include "pdf/SourcePages.h"
#include "pdf/marks/Marks.h"
#include "pdf/marks/PageText.h"
#include "pdf/scan/ContentScan.h"
#include "pdf/scan/FontText.h"

namespace plenwick {

namespace {

// Whether the page's /Annots holds a Redact annotation.
bool hasRedaction(const pdf::Object& page) {
    for (const pdf::Object& annotation : pdf::dictionaries(page, "Annots"))
        if (pdf::name(annotation, "Subtype") == std::optional<std::string>("Redact")) return true;
    return false;
}

// A page loses text when a code that its text operators show gives no text a
// search can find, judged in the font it is shown in (a scan with
// judgeShown); fonts listed but not used, and codes a font maps but the page
// never shows, do not count. The scan runs only where the resources reach a
// font that can lose a code at all (ContentScan::reachesLosingFont).

// The fonts' judged codes kept from page to page of one file; a file of
// very many fonts starts again beyond this many.
constexpr std::size_t kMaxJudgedFonts = 4096;

// Runs scan (a shown-code check) with the codes judged on earlier pages,
// and keeps what it judged of indirect fonts for the next (a direct font's
// identity is its address, which another may have once it is gone).
template <class Run>
std::int64_t lostCodes(pdf::ObjectMap<FontText::LostCodes>& judged, Run&& run) {
    if (judged.size() > kMaxJudgedFonts) judged.clear();
    ContentScan scan;
    scan.judgeShown = true;
    scan.judged = std::move(judged);
    run(scan);
    judged = std::move(scan.judged);
    std::erase_if(judged, [](const auto& entry) { return entry.first.direct != nullptr; });
    return scan.lostCodes;
}

}  // namespace

PageFindings FaithfulPDF::findings(std::int64_t index) {
    std::lock_guard<std::mutex> guard(lock_);
    if (auto it = found_.find(index); it != found_.end()) return it->second;

    auto page = document_->page(index);
    if (!page) return PageFindings();

    PageFindings f;
    // A page too costly to weigh is not looked at: drawing it fails, and it
    // becomes a could-not-be-drawn placeholder.
    if (overBudget(index)) {
        found_[index] = f;
        return f;
    }
    try {
        const bool redacted = hasRedaction(*page);
        LayerTest layers;
        if (layers_) layers = hiddenLayerTest(*page);

        if (redacted) {
            // A page with a pending redaction is never drawn: its annotations
            // are not looked at.
            f.pendingRedaction = true;
            f.losesContent = layers.loses;
            f.showsHidden = layers.shows;
        } else {
            const std::vector<marks::Mark>& list = marks::pageMarks(markSource(), index);
            const marks::Collected& c = marks::collected(markSource(), index);
            f.losesContent = layers.loses || c.uncovers;
            f.coveredWords = marks::coversWords(markSource(), list, index);
            f.showsHidden = layers.shows || (layers_ && annotationsShowHidden(*page));
            f.leftOut = c.leftOut;
            f.secretField = c.secret;
            f.links = c.links;
            f.unsureFields = static_cast<std::int64_t>(c.unsure.size());
            f.fieldNames = c.unsure;
            f.xfaForm = marks::isXFAForm(markSource());
        }
    } catch (const std::exception&) {
        base::passOnFaults();
        // A page whose objects can't be read is not reproduced.
        f = PageFindings();
        f.losesContent = true;
    }
    found_[index] = f;
    return f;
}

PDFFindings FaithfulPDF::findings(const std::vector<std::int64_t>& pages) {
    PDFFindings all;
    for (std::int64_t index : pages) all.add(findings(index), index + 1);
    return all;
}

PDFFindings FaithfulPDF::findings() {
    PDFFindings all;
    const std::int64_t count = pageCount();
    for (std::int64_t index = 0; index < count; ++index) all.add(findings(index), index + 1);
    return all;
}

std::vector<std::int64_t> FaithfulPDF::redactionPages() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::int64_t> pages;
    const std::int64_t count = document_->pageCount();
    for (std::int64_t n = 1; n <= count; ++n) {
        auto page = document_->page(n - 1);
        if (page && hasRedaction(*page)) pages.push_back(n);
    }
    return pages;
}

FaithfulPDF::LayerTest FaithfulPDF::hiddenLayerTest(const pdf::Object& page) {
    if (!layers_ || !pdf::isDictionary(page)) return {};

    LayerStates::Risk r = layers_->risk(page, std::nullopt);
    if (!pdf::dictionary(page, "Resources")) {
        // Resources inherited through the page tree: the nearest ancestor
        // that has its own.
        std::optional<pdf::Object> node = pdf::dictionary(page, "Parent");
        for (int n = 0; node && n < pdf::kMaxParentChain; ++n) {
            if (pdf::dictionary(*node, "Resources")) {
                r |= layers_->risk(*node, std::nullopt);
                break;
            }
            node = pdf::dictionary(*node, "Parent");
        }
    }
    if (!r.content && !r.elsewhere) return {};

    ContentScan scan(layers_.get(), &layers_->drawing());
    if (r.content) scan.scanPage(page);
    return {r.elsewhere || scan.showsHidden, scan.losesShown};
}

bool FaithfulPDF::annotationsShowHidden(const pdf::Object& page) {
    const std::optional<pdf::Object> resources = ContentScan::inheritedResources(page);
    const std::vector<pdf::Object> annotations = pdf::dictionaries(page, "Annots");
    // Annotations beyond the marks' bound are left out, never drawn.
    const std::size_t count = std::min(annotations.size(), marks::kMaxAnnotations);
    for (std::size_t k = 0; k < count; ++k) {
        const pdf::Object& annotation = annotations[k];
        const std::string subtype = pdf::name(annotation, "Subtype").value_or(std::string());
        if (marks::annotationClass(annotation, subtype, layers_.get()) != marks::AnnotationClass::drawn) continue;
        if (auto group = pdf::dictionary(annotation, "OC"); group && layers_->isUnsure(group)) return true;
        auto appearance = marks::appearance(annotation);
        if (!appearance) continue;
        LayerStates::Risk r = layers_->risk(*appearance, resources);
        if (r.content || r.elsewhere) return true;
    }
    return false;
}

bool FaithfulPDF::overBudget(std::int64_t index) {
    if (auto it = overBudget_.find(index); it != overBudget_.end()) return it->second;
    auto page = document_->page(index);
    const bool over = page && !pagecost::withinBudget(*page, &costMapsWithin_);
    overBudget_[index] = over;
    return over;
}

bool FaithfulPDF::mayHaveWords(std::int64_t index, const Rect& rect) {
    auto it = reach_.find(index);
    if (it == reach_.end()) {
        auto page = document_->page(index);
        if (!page) return true;
        std::optional<std::vector<Rect>> boxes = textreach::pageReach(*page, &reachFonts_);
        const std::size_t n = boxes ? boxes->size() : 0;
        if (reachBoxes_ + n > kMaxReachBoxes) {
            reach_.clear();
            reachBoxes_ = 0;
        }
        reachBoxes_ += n;
        it = reach_.emplace(index, std::move(boxes)).first;
    }
    return !it->second || textreach::reaches(*it->second, rect);
}

bool FaithfulPDF::hasWords(std::int64_t index, const Rect& rect, bool numbers) {
    std::lock_guard<std::mutex> guard(lock_);
    // The same rectangle is asked about again by each build of the same
    // plan (a page's label and stamp): the answers are kept.
    const WordQuestion question{index, rect.x, rect.y, rect.width, rect.height, numbers};
    if (auto known = words_.find(question); known != words_.end()) return known->second;
    bool answer = false;
    try {
        auto page = document_->page(index);
        if (!page || overBudget(index)) return false;
        auto clipped = marks::intersect(rect, marks::mediaBox(*page));
        if (!clipped || clipped->width < 2 || clipped->height < 2) return false;
        // Most rectangles asked about lie where the page has no text at all:
        // those are answered without poppler.
        answer = mayHaveWords(index, *clipped) && !marks::wordsUnder(markSource(), index, *clipped, numbers).empty();
    } catch (const std::exception&) {
        base::passOnFaults();
        return false;
    }
    if (words_.size() >= kMaxWordAnswers) words_.clear();
    words_.emplace(question, answer);
    return answer;
}

bool FaithfulPDF::placedLosesText(QPDF& bundle, const QPDFObjectHandle& form,
                                  const std::optional<QPDFObjectHandle>& marks) {
    try {
        if (textLostBundle_ != bundle.getUniqueId()) {
            textLostBundle_ = bundle.getUniqueId();
            textLostMemo_.clear();
            textLostJudged_.clear();
        }
        // On the written page these forms are the first XObjects of the
        // page's resources, in this order, their resources one level down;
        // the writer's own drawing, named after them, holds only fonts with
        // text of their own. The memo is kept across the bundle's pages as
        // textLost keeps it across the file's.
        auto reaches = [&](const QPDFObjectHandle& placed) {
            auto resources = pdf::dictionary(placed, "Resources");
            return resources && ContentScan::reachesLosingFont(*resources, textLostMemo_, 1);
        };
        if (!reaches(form) && !(marks && reaches(*marks))) return false;
        // The forms as the written page draws them, one after the other.
        return lostCodes(textLostJudged_, [&](ContentScan& scan) {
                   scan.scanXObject(form);
                   if (marks) scan.scanXObject(*marks);
               }) > 0;
    } catch (const std::exception&) {
        base::passOnFaults();
        return false;
    }
}

bool FaithfulPDF::pageLosesText(std::int64_t index, const pdf::Object& page) {
    if (auto known = pageLoses_.find(index); known != pageLoses_.end()) return known->second;
    bool lost = false;
    try {
        // As placedLosesText reads the page's placed form: its resources one
        // level down, then the form scanned as the written page draws it.
        // Resource dictionaries are walked afresh for each page, so that the
        // answer is the page's own whichever pages were asked about before
        // (pages are prepared in any order); what a font can lose is the
        // font's alone and is kept.
        if (pageLostFonts_.size() > kMaxJudgedFonts) pageLostFonts_.clear();
        const pdf::Object resources = sourcepages::formResources(page);
        pdf::ObjectMap<bool> memo;
        if (ContentScan::reachesLosingFont(resources, memo, pageLostFonts_, 1)) {
            lost = lostCodes(pageLostJudged_, [&](ContentScan& scan) {
                       scan.scanFormContent(pdf::identity(page), resources,
                                            sourcepages::formContent(page, ContentScan::kMaxStreamBytes));
                   }) > 0;
        }
        // A direct font's identity is its address, which another may have
        // once it is gone.
        std::erase_if(pageLostFonts_, [](const auto& entry) { return entry.first.direct != nullptr; });
    } catch (const std::exception&) {
        base::passOnFaults();
        lost = false;
    }
    pageLoses_.emplace(index, lost);
    return lost;
}

std::vector<std::int64_t> FaithfulPDF::textLost(const std::string& bytes) {
    try {
        return textLost(std::make_shared<const std::string>(bytes));
    } catch (const std::exception&) {
        base::passOnFaults();
        return {};
    }
}

std::vector<std::int64_t> FaithfulPDF::textLost(std::shared_ptr<const std::string> bytes) {
    std::vector<std::int64_t> pages;
    try {
        auto document = pdf::Document::open(std::move(bytes));
        if (!document) return pages;
        pdf::ObjectMap<bool> memo;
        pdf::ObjectMap<FontText::LostCodes> judged;
        const std::int64_t count = document->pageCount();
        for (std::int64_t n = 1; n <= count; ++n) {
            auto page = document->page(n - 1);
            if (!page) continue;
            auto resources = pdf::dictionary(*page, "Resources");
            if (!resources || !ContentScan::reachesLosingFont(*resources, memo, 0)) continue;
            if (lostCodes(judged, [&](ContentScan& scan) { scan.scanPage(*page); }) > 0) pages.push_back(n);
        }
    } catch (const std::exception&) {
        base::passOnFaults();
        // What was found before the failure stands.
    }
    return pages;
}

}  // namespace plenwick
