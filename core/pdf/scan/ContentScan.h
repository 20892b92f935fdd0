#pragma once
// One scan of a content stream (a page's, a form XObject's or an appearance
// stream's), run on qpdf's content-stream parser with our own operand stack.
//
// Three uses:
//  - layer mode (made with LayerStates): replays how our drawing path treats
//    optional content, as measured (LayerDrawing), against what a conforming
//    reader shows, and notes whether something meant to be hidden gets
//    painted (showsHidden) or something meant to show is skipped (losesShown);
//  - letter count (no layers, no text): counts the bytes of the strings the
//    page's own content shows; form XObjects are not entered;
//  - text mode (text set to an empty text before scanning): decodes every
//    shown string to Unicode through the fonts' tables and notes when that is
//    not possible (unreadable); strict treats anything that is not plainly
//    decodable text as unreadable;
//  - shown-code check (judgeShown set before scanning, no layers): judges
//    every code a text operator shows in the font it is shown in
//    (FontText::LostCodes) and counts those that give no text a search can
//    find (lostCodes); form XObjects are entered as in text mode, each form
//    once for the font in force (a form drawn again shows the same codes),
//    a form drawing itself is passed over, and a form or stream that cannot
//    be followed (too deep, too many forms, beyond the work bounds, not
//    decodable) is judged by the fonts its resources reach
//    (reachesLosingFont): one that can lose a code counts as a lost code.
//    A content stream that is run whole (a form's, a page's of one stream,
//    scanStream's) and that could not show a lost code in any font it may
//    select (mayShowLostCode) is not parsed at all.
// `letters` is counted in every mode but that check.
//
// A scan is used once, by one thread. Nothing throws: damaged streams,
// operands of the wrong type and missing resources are skipped.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/scan/LayerDrawing.h"
#include "pdf/scan/LayerStates.h"
#include "pdf/scan/FontText.h"
#include "platform/pdf/PdfAccess.h"

class QPDF;

namespace plenwick {

class ContentScan {
public:
    // Form XObjects nested deeper than this are not entered.
    static constexpr int kMaxDepth = 15;
    // At most this many form XObjects are entered in one text-mode scan.
    static constexpr int kMaxFollowed = 255;
    // Bytes of collected text; beyond it the text counts as unreadable.
    static constexpr std::size_t kMaxTextBytes = 1u << 20;
    // Decoded bytes of one content stream that are scanned. A stream that is
    // larger, or that cannot be decoded, counts as painting hidden content in
    // layer mode and as unreadable in text mode.
    static constexpr std::size_t kMaxStreamBytes = 64u << 20;
    // Work of one whole scan: decoded bytes and streams run (a page may list
    // one stream many times, a form may be drawn many times). Beyond either,
    // the remaining streams count like streams that cannot be decoded.
    static constexpr std::size_t kMaxScanBytes = 64u << 20;
    static constexpr std::size_t kMaxScanStreams = 1u << 16;
    // Operands kept before an operator (operators take at most the last two).
    static constexpr std::size_t kMaxOperands = 64;
    // Graphics states saved with q that are remembered.
    static constexpr std::size_t kMaxSavedStates = 1024;

    struct Skip {
        int depth = 0;          // form depth at which the drawing's skip began
        std::size_t tags = 0;   // open blocks right after the block that began it
        bool operator==(const Skip&) const = default;
    };

    // layers: the document's layer states (layer mode), or none. drawing: how
    // the drawing path treats layers; null reads the layer states' value when
    // layer mode first needs it. Pass the same value the LayerStates uses.
    explicit ContentScan(const LayerStates* layers = nullptr, const LayerDrawing* drawing = nullptr);
    ~ContentScan();
    ContentScan(const ContentScan&) = delete;
    ContentScan& operator=(const ContentScan&) = delete;

    // Scans a page's content streams with the resources the page inherits.
    void scanPage(const pdf::Object& page);

    // Scans a form XObject as a Do in the current stream would (no layers):
    // its own resources, else the innermost in force.
    void scanXObject(const pdf::Object& stream);

    // Scans, as scanXObject would, a form XObject that is no object of a
    // document yet (the form a page will be drawn through): `key` stands for
    // its identity, `formResources` are its own resources, and `content` its
    // decoded content (none: it could not be decoded).
    void scanFormContent(const pdf::ObjectKey& key, const std::optional<pdf::Object>& formResources,
                         std::optional<std::string> content);

    // Runs the operators over one content stream with `resources` in force;
    // parentResources are looked in after them (the resources of the content
    // stream that this one belongs to, e.g. the page's for an appearance
    // stream). The caller sets text, strict, path and resources first.
    void scanStream(const pdf::Object& stream, const std::optional<pdf::Object>& parentResources = std::nullopt);

    // Whether the fonts a resource dictionary reaches (its own, and those of
    // the form XObjects it holds, at most kMaxReachDepth levels down) include
    // one that can lose a code (FontText::LostCodes). The memo holds resource
    // and font dictionaries alike; a resource dictionary is noted as fine
    // before it is looked into, so that meeting it again inside itself ends
    // the walk.
    static constexpr int kMaxReachDepth = 32;
    static bool reachesLosingFont(const pdf::Object& resources, pdf::ObjectMap<bool>& memo, int depth = 0);
    // The same with the fonts' answers in a memo of their own: a font's
    // answer is the font's alone, while a resource dictionary's can depend
    // on where the walk met it first.
    static bool reachesLosingFont(const pdf::Object& resources, pdf::ObjectMap<bool>& memo,
                                  pdf::ObjectMap<bool>& fontMemo, int depth);

    // A page's or page-tree node's own /Resources, else the nearest
    // ancestor's through /Parent (at most 32 dictionaries looked at).
    static std::optional<pdf::Object> inheritedResources(const pdf::Object& pageOrNode);

    // The shared operator table: operator text → action. Made once per
    // process on first use.
    using Operands = std::vector<pdf::Object>;
    using Action = void (*)(ContentScan&, const Operands&);
    using OperatorTable = std::unordered_map<std::string, Action>;
    static const OperatorTable& operators();

    // ---- state (read by callers after a scan; text, strict, path and
    // resources may be set before one)
    const LayerStates* const layers;
    bool showsHidden = false;
    bool losesShown = false;
    std::int64_t letters = 0;
    std::vector<bool> hides;                // open blocks: a reader hides it (change only through the scan)
    std::vector<bool> unsureDepth;          // in step with hides: its verdict is unsure
    std::optional<Skip> skip;
    int depth = 0;
    pdf::ObjectSet blocks;                  // forms already scanned (layer mode), by their streams' identity
    std::vector<pdf::Object> resources;     // resources in force, innermost last
    std::optional<std::string> text;        // UTF-8
    bool unreadable = false;
    std::optional<pdf::Object> font;
    pdf::ObjectMap<FontText::ToUnicodeMap> maps;
    pdf::ObjectMap<FontText::SimpleFontTable> simple;
    bool strict = false;
    bool judgeShown = false;
    std::int64_t lostCodes = 0;             // shown codes without usable text (judgeShown)
    std::int64_t parsed = 0;                // content streams run through the parser
    pdf::ObjectMap<FontText::LostCodes> judged;
    // Forms being scanned, outermost first, by their streams' identity
    // (pdf::identity of the stream object); an appearance stream's reader
    // puts the appearance stream here first.
    std::vector<pdf::ObjectKey> path;
    int followed = 0;

    // The work bounds of this scan (kMaxScanBytes, kMaxScanStreams); a caller
    // may lower them.
    std::size_t byteBudget = kMaxScanBytes;
    std::size_t streamBudget = kMaxScanStreams;

private:
    class Parser;
    friend class Parser;
    friend struct Ops;

    const LayerDrawing& drawing();
    bool anyHides() const;
    bool anyUnsure() const;
    std::optional<pdf::Object> lookup(std::string_view category, std::string_view name,
                                      bool (*accept)(const pdf::Object&)) const;

    void painted();
    void paintedShadingOrImage();
    void beginBlock(const std::optional<pdf::Object>& group, bool isOC);
    void beginPlainBlock();
    void endBlock();
    void drawXObject(const pdf::Object& stream);
    void scanForm(const pdf::Object& stream);
    // scanForm's entry into a form of identity `key` whose own resources
    // are `own`; `body` runs its content with the parser given.
    template <class Body>
    void enterForm(const pdf::ObjectKey& key, std::optional<pdf::Object> own, Body&& body);
    void showString(std::string_view bytes);
    void judge(std::string_view bytes);
    void append(std::string_view utf8);
    void unscannable();
    void saveState();
    void restoreState();
    void pushBlock(bool hidden, bool unsure);
    void popBlock();
    void cutBlocks(std::size_t n);

    // Runs the parser over one decoded content stream; `whole`: the stream
    // is the whole of what this parser runs.
    void run(const pdf::Object& stream, Parser& parser, bool whole);
    // The same over content decoded already (none: it could not be).
    void runData(std::optional<std::string> data, Parser& parser, bool whole);
    QPDF& scratch();
    void dropWarnings();

    const LayerDrawing* drawing_;
    std::vector<pdf::Object> parentResources_;
    std::vector<std::optional<pdf::Object>> savedFonts_;  // q / Q
    std::size_t savedBase_ = 0;       // saved states that belong to invoking streams
    std::size_t droppedSaves_ = 0;    // q beyond kMaxSavedStates, matched by Q first
    std::size_t hiddenOpen_ = 0;      // true entries of hides
    std::size_t unsureOpen_ = 0;      // true entries of unsureDepth
    std::unique_ptr<QPDF> scratch_;   // owns the streams the parser reads
    std::vector<pdf::Object> scratchStreams_;  // one per form depth
    pdf::ObjectMap<pdf::ObjectSet> formsJudged_;  // judgeShown: form → fonts in force it was entered with
    pdf::ObjectMap<bool> reachMemo_;              // judgeShown: reachesLosingFont's memo

    // judgeShown: what cannot be followed, judged by what `resources` reach.
    void judgeUnfollowed(const std::optional<pdf::Object>& resources);
    // judgeShown alone: whether running `data` (decoded content run whole,
    // from the state the scan is in) could show a code that a font it may
    // select loses, or draw a form. False only when no string it holds can
    // be such a code: a font shown in is the one in force or one of the
    // resources' (innermost and parent), and a shown code is a byte of a
    // literal string (a byte as it stands, an escape, an end of line) or of
    // a hex string. Whatever is not plainly one of these counts as possible.
    bool mayShowLostCode(std::string_view data);
    const FontText::LostCodes& lostCodesOf(const pdf::Object& font);
};

}  // namespace plenwick
