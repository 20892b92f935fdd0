#pragma once
// One source PDF opened from its bytes, so that the bundle can reproduce it
// faithfully or say why it cannot. Opening decides at once whether the file
// can be used at all: a file that cannot be parsed, that a password locks,
// that is a dynamic form, whose owner restricts it, or that has no pages is
// refused with exactly one FaithfulPDF::Refusal.
//
// An opened FaithfulPDF is shared by reference (std::shared_ptr). What is fixed
// when it opens (printing, restricted, the document, the bytes, the layer
// states) needs no lock to read; the per-page caches and everything that reads
// the document's objects after opening run with `lock_` held. The lock is a
// plain, non-reentrant mutex: the page operations that take it never call
// each other.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/Result.h"
#include "model/Geometry.h"
#include "pdf/Findings.h"
#include "pdf/scan/FontText.h"
#include "pdf/scan/LayerStates.h"
#include "pdf/scan/TextReach.h"
#include "platform/pdf/PdfDocument.h"

namespace plenwick {

namespace platform {
class BundleWriter;
}
namespace marks {
struct Cache;
class Source;
}

class FaithfulPDF {
public:
    // Why a file is refused. Callers word each case themselves.
    // imageTooLarge: the stand-in of an image file refused as too large (the
    // loader's own bytes, ImagePages::tooLargeStandIn, by their identity; a
    // file without pages that carries its mark is empty). pageTreeTooDeep,
    // pageTreeTooLarge: a page tree beyond the bounds that are read
    // (pdf::kMaxPageTreeDepth; pdf::kMaxPages and the bounds beside it).
    enum class Refusal {
        unreadable,
        locked,
        restricted,
        empty,
        dynamicForm,
        imageTooLarge,
        pageTreeTooDeep,
        pageTreeTooLarge,
    };

    // The print quality the file's permissions allow.
    enum class Printing { none, low, high };

    // Resolution of the raster drawing that `low` printing selects.
    static constexpr double lowDPI = 150;

    // The eight access permissions, as bits of a permission value.
    enum Permission : std::uint8_t {
        printLow = 1,
        printHigh = 2,
        changes = 4,
        assembly = 8,
        copying = 16,
        accessibility = 32,
        commenting = 64,
        formEntry = 128,
    };
    static constexpr std::uint8_t allPermissions = 255;

private:
    struct OpenKey {
        explicit OpenKey() = default;
    };

public:
    // Opens bytes: the opened file, shared, or exactly one Refusal; no file
    // makes it throw otherwise (memory running out passes through). With allowPrinting, a file that lacks some permissions opens
    // as long as low-quality printing is allowed (`restricted` is then true).
    // The shared bytes are read where they are, never copied; null bytes are
    // unreadable. `drawing` tells how the drawing path treats layers: the
    // value measured once per process (layerprobe::measured, pdf/LayerProbe.h),
    // which whoever begins a build or a check measures and hands down; it
    // must outlive the reader. Null: the cautious value.
    // `permissions`, when given, receives the permissions the file allows
    // once they are read (allPermissions for a file without encryption), so
    // that a file refused as restricted can be told what it forbids; it is
    // left as it was when opening ends before them.
    using Opened = base::Result<std::shared_ptr<FaithfulPDF>, Refusal>;
    static Opened open(std::shared_ptr<const std::string> bytes, bool allowPrinting,
                       const LayerDrawing* drawing = nullptr, std::uint8_t* permissions = nullptr);
    static Opened open(std::string bytes, bool allowPrinting, const LayerDrawing* drawing = nullptr);
    // For open() alone (its key is private): throws one Refusal.
    FaithfulPDF(OpenKey, std::shared_ptr<const std::string> bytes, bool allowPrinting, const LayerDrawing* drawing,
                std::uint8_t* permissions = nullptr);

    FaithfulPDF(const FaithfulPDF&) = delete;
    FaithfulPDF& operator=(const FaithfulPDF&) = delete;

    Printing printing() const { return printing_; }
    bool restricted() const { return restricted_; }
    // The parsed file. Reading its objects after opening is done with the
    // lock held.
    pdf::Document& document() { return *document_; }
    std::int64_t pageCount() const { return document_->pageCount(); }
    // The objects the file declares (pdf::Document::declaredObjects).
    std::size_t declaredObjects() const { return document_->declaredObjects(); }
    // Whether the file has optional content (layer states were built).
    bool hasLayers() const { return layers_ != nullptr; }
    // Reads the layers with `drawing` from now on (a file opened before the
    // drawing was measured); before any page is looked at.
    void useLayerDrawing(const LayerDrawing* drawing);

    // The permissions that a security handler's /P (signed 32-bit) and /R
    // allow: P's bits numbered from 1 as in the PDF standard, the bits of
    // revision 3 and later (9 to 12) honoured only from revision 3.
    static std::uint8_t permissions(std::int32_t P, int R);
    // The print quality that permissions m allow.
    static Printing printingFor(std::uint8_t m);

    // Draws page `page` (from 0) onto the open page of `writer`, beneath the
    // page's own layer: the page's PDF space is mapped through `transform`
    // into bundle page space and clipped to `frame` (bundle page space). The
    // page is carried over verbatim as a form XObject (its content, fonts,
    // images and layers), its annotations drawn over it; a file that allows
    // only low-quality printing is drawn as a raster at lowDPI instead.
    // Answers false, having placed nothing, when the page does not exist,
    // has a pending redaction, or cannot be copied in full (a damaged
    // stream) or would take poppler more work than a page may (endlessly
    // nested forms, streams that inflate without end); the caller then shows
    // a placeholder. No file makes it throw (base/Faults.h). Takes the lock
    // for its whole run.
    // With `losesText`, tells whether the words of what was placed cannot be
    // searched or copied in the written bundle, judged as textLost judges a
    // written file's page (a raster has no words: false; false too when
    // nothing was placed). A page placed with its marks is judged from the
    // forms just placed, in bundle order; one placed alone from the source
    // (pageLosesText, made by prepareDraw as a rule).
    bool draw(std::int64_t page, platform::BundleWriter& writer, const AffineTransform& transform,
              const Rect& frame, bool* losesText = nullptr);

    // Makes ahead, for a page that draw() will copy, the checks draw() makes
    // on the source's objects (its content and every stream its resources
    // reach decode) and the text-lost answer of the page placed without
    // marks, so that draw() finds them made; on another thread than
    // the one that will draw, as long as the two do not run at once. No
    // file makes it throw; a failed check is met again, and answered, by draw().
    void prepareDraw(std::int64_t page);

    // The layer states, or null without optional content.
    LayerStates* layers() { return layers_.get(); }
    // The lock that guards the per-page caches. Page operations hold it for
    // their whole run; the readers they call expect it held.
    std::mutex& lock() { return lock_; }
    // The document as the annotation reader (pdf/marks) reads it, with its
    // cache; used with the lock held.
    marks::Source markSource();

    // ---- Page findings and word tests. Each takes the lock for its whole
    // run (so never call them with it held); page indices count from 0, page
    // numbers in results from 1.

    // What keeps page `page` from coming out exactly as a reader shows it;
    // computed once and cached. An index without a page gives the empty
    // findings (not cached).
    PageFindings findings(std::int64_t page);
    // Each index's findings under page number index + 1, in the order given.
    PDFFindings findings(const std::vector<std::int64_t>& pages);
    // The findings of every page.
    PDFFindings findings();
    // The page numbers whose page has a pending redaction.
    std::vector<std::int64_t> redactionPages();
    // Whether a word of page `page` lies under `rect` (the page's PDF space);
    // with `numbers`, a line holding a lone digit counts as a word too.
    bool hasWords(std::int64_t page, const Rect& rect, bool numbers);
    // The page numbers of a PDF (its bytes) whose words cannot be searched or
    // copied: the page's content (and the forms it draws) shows a code that
    // gives no usable text in its font. Bytes that are no readable PDF give
    // an empty list.
    static std::vector<std::int64_t> textLost(const std::string& bytes);
    // The same over shared bytes, read where they are.
    static std::vector<std::int64_t> textLost(std::shared_ptr<const std::string> bytes);

private:
    const std::string& data() const { return document_->bytes(); }

    // Whether page content drawn with the layer states in force would show
    // what a reader hides (shows) or leave out what it shows (loses).
    struct LayerTest {
        bool shows = false;
        bool loses = false;
    };
    LayerTest hiddenLayerTest(const pdf::Object& page);
    // Whether a drawn annotation of the page would show a hidden layer.
    bool annotationsShowHidden(const pdf::Object& page);
    // Whether the forms just placed on a page of `bundle` (the page's form
    // and its marks form) show a code without usable text, by the rule and
    // in the order that textLost follows on the written file. Lock held.
    bool placedLosesText(QPDF& bundle, const QPDFObjectHandle& form, const std::optional<QPDFObjectHandle>& marks);
    // Whether page `page` (its dictionary `dict`), placed through the form
    // that pageForm makes of it and no marks, shows a code without usable
    // text: placedLosesText's answer for that form, worked out on the source
    // (so on the thread that prepares the page, not the writer's), kept per
    // page. Lock held.
    bool pageLosesText(std::int64_t page, const pdf::Object& dict);
    // Whether the page holds a redaction annotation, kept per page. Lock held.
    bool redactPending(std::int64_t page, const pdf::Object& dict);
    // Whether the page would give poppler more work than a page may
    // (pdf/PageCost.h); such a page is never given to it. Lock held.
    bool overBudget(std::int64_t page);
    // Whether a character of the page could lie under rect, from the text
    // reach of the page (pdf/scan/TextReach.h), kept per page. Lock held.
    bool mayHaveWords(std::int64_t page, const Rect& rect);

    Printing printing_ = Printing::high;
    bool restricted_ = false;
    std::unique_ptr<pdf::Document> document_;  // owns the bytes too
    std::unique_ptr<LayerStates> layers_;      // absent without optional content

    // Guards everything below. Each cache maps a page index (from 0) to what
    // was computed for that page; the caches only grow.
    std::mutex lock_;
    std::map<std::int64_t, PageFindings> found_;
    std::map<std::int64_t, bool> overBudget_;
    pdf::ObjectSet costMapsWithin_;  // the page cost's fonts' maps known within their bound
    // Text reach of the pages word-tested (none: unknown), the boxes counted
    // in reachBoxes_ (the memo is emptied beyond kMaxReachBoxes), and the
    // fonts weighed for it.
    static constexpr std::size_t kMaxReachBoxes = 1u << 18;
    std::map<std::int64_t, std::optional<std::vector<Rect>>> reach_;
    std::size_t reachBoxes_ = 0;
    textreach::FontMemo reachFonts_;
    // hasWords' answers by page, rectangle and `numbers` (emptied beyond
    // kMaxWordAnswers).
    using WordQuestion = std::tuple<std::int64_t, double, double, double, double, bool>;
    static constexpr std::size_t kMaxWordAnswers = 1u << 16;
    std::map<WordQuestion, bool> words_;
    std::shared_ptr<marks::Cache> marksCache_;
    // Indirect objects of the source found readable by draw's check.
    std::set<QPDFObjGen> readable_;
    // The content streams carried encoded that were found to decode in full.
    std::set<QPDFObjGen> decoded_;
    // What placedLosesText found of the objects of one bundle (its unique
    // id): resource dictionaries and fonts, and the fonts' judged codes.
    unsigned long long textLostBundle_ = 0;
    pdf::ObjectMap<bool> textLostMemo_;
    pdf::ObjectMap<FontText::LostCodes> textLostJudged_;
    // placedLosesText's answer for each page drawn: the forms placed are
    // copies of the page and its marks, so the answer holds in every bundle
    // (a session's next build reuses it).
    std::map<std::int64_t, bool> placedLoses_;
    // pageLosesText's answers, and the fonts' answers it keeps from page to
    // page (whether a font can lose a code; the codes it loses).
    std::map<std::int64_t, bool> pageLoses_;
    pdf::ObjectMap<bool> pageLostFonts_;
    pdf::ObjectMap<FontText::LostCodes> pageLostJudged_;
    std::map<std::int64_t, bool> redacts_;  // redactPending's answers
};

}  // namespace plenwick
