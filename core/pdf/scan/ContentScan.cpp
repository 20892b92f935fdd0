/*
 * Scans PDF content streams through qpdf's parser and gathers, depending on the mode, the shown
 * text, the count of shown codes a font loses, or whether layers show hidden content or lose shown
 * content. scanPage, scanXObject and scanStream lead to run and runData, which feed a Parser; its
 * operator table calls back into the scan, and a Do can enter a form and start a nested parse.
 * Nested parses share one set of stacks (resources, open blocks, saved fonts, form path) and one
 * pair of budgets, so what a form pushes has to be gone when it ends. Anything that cannot be
 * followed or decoded is recorded as the cautious answer for the mode.
 */
#include "pdf/scan/ContentScan.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <array>

#include "base/Faults.h"

namespace plenwick {

// ---------------------------------------------------------------------------
// The parser callbacks: qpdf hands over every object of the content stream in
// order; operands pile up until an operator takes them. Inline images arrive
// as BI, their dictionary's keys and values, ID, the image data as one object
// of its own, and EI: the operators clear the operands, and the image data
// never becomes an operand.

class ContentScan::Parser : public QPDFObjectHandle::ParserCallbacks {
public:
    // The operands belong to the Parser, not to the scan: a form gets its own Parser and starts
    // with none, while the stream that draws it keeps its own.
    explicit Parser(ContentScan& scan) : scan_(scan) {}

    // An exception that passOnFaults does not pass on costs one operator: its operands are dropped
    // and the parse goes on with the next object.
    void handleObject(QPDFObjectHandle object) override {
        try {
            // runData drops the warnings only after a parse, so a long damaged stream has to shed
            // them on the way too.
            if (++seen_ % 4096 == 0) scan_.dropWarnings();
            switch (object.getTypeCode()) {
                case ::ot_inlineimage:
                    return;
                case ::ot_operator: {
                    const auto& table = ContentScan::operators();
                    auto it = table.find(object.getOperatorValue());
                    // An operator that is not in the table still clears the operands, so they
                    // cannot be taken for those of the next one.
                    if (it != table.end()) it->second(scan_, operands_);
                    operands_.clear();
                    return;
                }
                default:
                    // The oldest operand goes first because the operators read theirs from the
                    // back: Tf needs the last two, however many stand before them.
                    if (operands_.size() >= kMaxOperands) operands_.erase(operands_.begin());
                    operands_.push_back(object);
                    return;
            }
        } catch (...) {
            base::passOnFaults();
            operands_.clear();
        }
    }

    // The operands stay as they are, since the same Parser may go on with the next piece of a
    // page.
    void handleEOF() override {}

private:
    ContentScan& scan_;
    Operands operands_;
    std::size_t seen_ = 0;
};

// ---------------------------------------------------------------------------
// The operator table

namespace {

// These are the tests lookup takes: a resource of the wrong kind fails the test and the search
// goes on outward instead of stopping there.
bool anyObject(const pdf::Object& h) { return !pdf::isNull(h); }
bool isStreamObject(const pdf::Object& h) { return pdf::isStream(h); }
bool isDictionaryObject(const pdf::Object& h) { return pdf::isDictionary(h); }

}  // namespace

// Turns operands into calls on the scan. Missing or mistyped operands are tolerated, since a
// damaged stream can hold any operator with anything before it.
struct Ops {
    static void painting(ContentScan& s, const ContentScan::Operands&) { s.painted(); }
    static void shadingOrImage(ContentScan& s, const ContentScan::Operands&) { s.paintedShadingOrImage(); }

    static void bmc(ContentScan& s, const ContentScan::Operands&) { s.beginPlainBlock(); }

    // Each way through opens exactly one block, even with operands missing, so that the EMC that
    // follows has a block of its own to close.
    static void bdc(ContentScan& s, const ContentScan::Operands& ops) {
        if (ops.size() < 2) return s.beginBlock(std::nullopt, false);
        auto tag = pdf::asName(ops[ops.size() - 2]);
        if (tag != "OC") return s.beginBlock(std::nullopt, false);
        const pdf::Object& properties = ops.back();
        // In "/OC /MC0 BDC" the name MC0 is looked up among the Properties. A name not found, or
        // properties that are not a name, still open an /OC block, but one without a group.
        if (auto propertiesName = pdf::asName(properties)) {
            if (auto group = s.lookup("Properties", *propertiesName, isDictionaryObject)) {
                return s.beginBlock(group, true);
            }
        }
        s.beginBlock(std::nullopt, true);
    }

    static void emc(ContentScan& s, const ContentScan::Operands&) { s.endBlock(); }

    // In "/F1 12 Tf" the name is the last operand but one. The layer check alone needs no font, so
    // the lookup is spared there.
    static void tf(ContentScan& s, const ContentScan::Operands& ops) {
        if (ops.size() < 2) return;
        auto fontName = pdf::asName(ops[ops.size() - 2]);
        if (!fontName || !(s.text || s.judgeShown)) return;
        // A name that is not found leaves no font in force instead of the previous one, so later
        // codes are not read by the wrong font.
        s.font = s.lookup("Font", *fontName, isDictionaryObject);
    }

    static void doXObject(ContentScan& s, const ContentScan::Operands& ops) {
        if (ops.empty()) return;
        auto xobjectName = pdf::asName(ops.back());
        if (!xobjectName) return;
        if (auto xobject = s.lookup("XObject", *xobjectName, isStreamObject)) s.drawXObject(*xobject);
    }

    // A name as the last operand picks a pattern: "/P1 scn" does, "0.2 0.4 0.6 scn" does not. A
    // strict text reading then counts the text as unreadable.
    static void patternColour(ContentScan& s, const ContentScan::Operands& ops) {
        if (!ops.empty() && pdf::asName(ops.back()) && s.text && s.strict) s.unreadable = true;
    }

    // A pattern space is named directly, "/Pattern cs", or through a resource such as [/Pattern
    // /DeviceRGB], whose first element tells. A name that is not found counts as no pattern.
    static void colourSpace(ContentScan& s, const ContentScan::Operands& ops) {
        if (ops.empty() || !s.text || !s.strict) return;
        auto spaceName = pdf::asName(ops.back());
        if (!spaceName) return;
        bool pattern = *spaceName == "Pattern";
        if (!pattern) {
            if (auto space = s.lookup("ColorSpace", *spaceName, anyObject)) {
                if (pdf::isArray(*space)) {
                    auto elements = pdf::elements(*space);
                    pattern = !elements.empty() && pdf::asName(elements.front()) == "Pattern";
                }
            }
        }
        if (pattern) s.unreadable = true;
    }

    // Serves Tj, ' and \" alike: the last of these takes two spacing numbers first, but the string
    // is the last operand in all three.
    static void showText(ContentScan& s, const ContentScan::Operands& ops) {
        if (!ops.empty()) {
            if (auto bytes = pdf::asString(ops.back())) s.showString(*bytes);
        }
        s.painted();
    }

    // The numbers between the strings only move the pen and add nothing to the text: [(A) -250
    // (B)] gives A and B with no space between them.
    static void showArray(ContentScan& s, const ContentScan::Operands& ops) {
        if (!ops.empty() && pdf::isArray(ops.back())) {
            for (const auto& element : pdf::elements(ops.back())) {
                if (auto bytes = pdf::asString(element)) s.showString(*bytes);
            }
        }
        s.painted();
    }

    static void save(ContentScan& s, const ContentScan::Operands&) { s.saveState(); }
    static void restore(ContentScan& s, const ContentScan::Operands&) { s.restoreState(); }
};

// Built once and shared by all scans. Operators that neither paint, show text, open or close
// blocks nor change the font or colour are left out, such as n, which ends a path without painting
// it.
const ContentScan::OperatorTable& ContentScan::operators() {
    static const OperatorTable table = [] {
        OperatorTable t;
        t["BMC"] = Ops::bmc;
        t["BDC"] = Ops::bdc;
        t["EMC"] = Ops::emc;
        t["Tf"] = Ops::tf;
        t["Do"] = Ops::doXObject;
        for (const char* op : {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*"}) t[op] = Ops::painting;
        t["sh"] = Ops::shadingOrImage;
        // An inline image counts as painted at EI, once its data has gone by; BI and ID only clear
        // the operands.
        t["EI"] = Ops::shadingOrImage;
        t["scn"] = Ops::patternColour;
        t["SCN"] = Ops::patternColour;
        t["cs"] = Ops::colourSpace;
        t["CS"] = Ops::colourSpace;
        t["Tj"] = Ops::showText;
        t["'"] = Ops::showText;
        t["\""] = Ops::showText;
        t["TJ"] = Ops::showArray;
        // The text font belongs to the graphics state: Q brings back the font
        // that was in force at the matching q.
        t["q"] = Ops::save;
        t["Q"] = Ops::restore;
        return t;
    }();
    return table;
}

// ---------------------------------------------------------------------------

ContentScan::ContentScan(const LayerStates* layersIn, const LayerDrawing* drawingIn)
    : layers(layersIn), drawing_(drawingIn) {}

// Defined here, where QPDF is a complete type.
ContentScan::~ContentScan() = default;

// Settled on first use and kept: the drawing given to the constructor, else that of the layers,
// else the cautious one.
const LayerDrawing& ContentScan::drawing() {
    if (drawing_ == nullptr) drawing_ = layers ? &layers->drawing() : &LayerDrawing::cautious();
    return *drawing_;
}

std::optional<pdf::Object> ContentScan::inheritedResources(const pdf::Object& pageOrNode) {
    return pdf::inherited(pageOrNode, "Resources", isDictionaryObject, pdf::kMaxParentChain);
}

// Searches from the innermost form outward and only then the parent resources. A form whose own
// resources lack F1 thus still finds the page's F1.
std::optional<pdf::Object> ContentScan::lookup(std::string_view category, std::string_view resourceName,
                                               bool (*accept)(const pdf::Object&)) const {
    for (auto it = resources.rbegin(); it != resources.rend(); ++it) {
        auto found = pdf::resource(*it, category, resourceName);
        if (found && accept(*found)) return found;
    }
    for (auto it = parentResources_.rbegin(); it != parentResources_.rend(); ++it) {
        auto found = pdf::resource(*it, category, resourceName);
        if (found && accept(*found)) return found;
    }
    return std::nullopt;
}

// Kept as counts because painted asks on every painting operator, and blocks can nest deeply in a
// bad file.
bool ContentScan::anyHides() const { return hiddenOpen_ > 0; }
bool ContentScan::anyUnsure() const { return unsureOpen_ > 0; }

// hides and unsureDepth grow and shrink together, and the two counters equal the number of true
// entries in them. Blocks must be opened and closed only through pushBlock and popBlock, or the
// counters drift.
void ContentScan::pushBlock(bool hidden, bool unsure) {
    hides.push_back(hidden);
    unsureDepth.push_back(unsure);
    hiddenOpen_ += hidden ? 1 : 0;
    unsureOpen_ += unsure ? 1 : 0;
}

void ContentScan::popBlock() {
    if (hides.empty() || unsureDepth.empty()) return;
    hiddenOpen_ -= hides.back() ? 1 : 0;
    unsureOpen_ -= unsureDepth.back() ? 1 : 0;
    hides.pop_back();
    unsureDepth.pop_back();
}

void ContentScan::cutBlocks(std::size_t n) {
    while (hides.size() > n) popBlock();
}

// ---------------------------------------------------------------------------
// Layer mode

void ContentScan::painted() {
    // Two facts are compared: whether the content is meant to be hidden (anyHides) and whether the
    // drawing leaves it out (skip). Hidden but drawn gives showsHidden, meant but skipped gives
    // losesShown, and hidden and skipped agree. Content drawn in an unsure block counts as showing
    // hidden content.
    if (layers == nullptr) return;
    if (anyHides()) {
        if (!skip) showsHidden = true;
    } else if (skip) {
        losesShown = true;
        return;
    }
    if (!skip && anyUnsure()) showsHidden = true;
}

void ContentScan::paintedShadingOrImage() {
    if (text && strict) unreadable = true;
    painted();
}

// Never hidden or unsure, but it has to be counted: without it, the EMC of a BMC would close the
// layer block around it.
void ContentScan::beginPlainBlock() { pushBlock(false, false); }

void ContentScan::beginBlock(const std::optional<pdf::Object>& group, bool isOC) {
    if (group && layers != nullptr) {
        const auto place = depth > 0 ? LayerDrawing::Place::contentInBlock : LayerDrawing::Place::content;
        const LayerVerdict v = layers->verdict(*group, place);
        pushBlock(!v.meant, v.unsure);
        // Only the outermost undrawn block starts a skip. Its tags is the number of open blocks
        // with this one included: with one block open before it, tags is 2.
        if (!v.drawn && !skip) skip = Skip{depth, hides.size()};
    } else {
        // An /OC block whose properties cannot be found is unsure inside form
        // XObjects, not in a page's own content.
        pushBlock(false, isOC && depth > 0);
    }
}

// The skip is tested before the block is popped, because tags counts the block being closed. With
// tags 2 and a plain block inside, the first EMC sees 3 open blocks and the skip goes on; the
// second sees 2 and ends it. Where firstEndStops holds, the first EMC ends it already. An EMC at
// another form depth leaves it alone.
void ContentScan::endBlock() {
    if (skip && skip->depth == depth) {
        const auto& stops = drawing().firstEndStops;
        const bool firstEndStops = depth > 0 ? stops.inBlock : stops.page;
        if (firstEndStops || skip->tags >= hides.size()) skip.reset();
    }
    if (hides.empty()) return;  // an unmatched EMC
    popBlock();
}

// In layer mode a drawn XObject counts as painted before it is entered, so an image, an empty form
// or a form already scanned is noted too.
void ContentScan::drawXObject(const pdf::Object& stream) {
    if (!pdf::isStream(stream)) return;
    if (layers == nullptr) {
        if (text || judgeShown) scanForm(stream);
        return;
    }
    if (skip && drawing().skipsBlocks) {
        painted();
        return;
    }
    // A drawing that does not skip XObjects draws them even amid skipped content, so the skip is
    // set aside while this one is judged.
    const std::optional<Skip> saved = skip;
    skip.reset();
    if (auto group = pdf::dictionary(stream, "OC")) {
        const auto place = depth > 0 ? LayerDrawing::Place::blockInBlock : LayerDrawing::Place::block;
        const LayerVerdict v = layers->verdict(*group, place);
        if (!v.drawn) {
            // Left out although meant: a loss, unless an open block hides it anyway. The stream is
            // not entered, as nothing of it is drawn.
            if (!anyHides() && v.meant) losesShown = true;
        } else {
            // The XObject's own layer acts as a block around its content, so painted inside the
            // form sees it like any BDC block.
            pushBlock(!v.meant, v.unsure);
            painted();
            scanForm(stream);
            popBlock();
        }
    } else {
        painted();
        scanForm(stream);
    }
    // With no skip to put back, one that the form started and left open stays in force.
    if (saved) skip = saved;
}

// ---------------------------------------------------------------------------
// Forms

void ContentScan::scanForm(const pdf::Object& stream) {
    // Whatever is not a form, an image for one, may show words that no string holds, which a
    // strict reading has to report.
    if (pdf::name(stream, "Subtype") != "Form") {
        if (text && strict) unreadable = true;
        return;
    }
    enterForm(pdf::identity(stream), pdf::dictionary(stream, "Resources"),
              [&](Parser& parser) { run(stream, parser, true); });
}

// For a form whose content the caller already holds. The key still stands for the form in the
// cycle test and in the record of judged forms; absent content is treated like a stream that
// cannot be decoded.
void ContentScan::scanFormContent(const pdf::ObjectKey& key, const std::optional<pdf::Object>& formResources,
                                  std::optional<std::string> content) {
    if (layers != nullptr) return;  // layer mode follows forms of a document only
    if (!text && !judgeShown) return;
    enterForm(key, formResources, [&](Parser& parser) { runData(std::move(content), parser, true); });
}

// Checks the limits of each mode, sets up the form's state, runs body and puts the outer state
// back. The checks come before the first push, so an early return has nothing to undo.
template <class Body>
void ContentScan::enterForm(const pdf::ObjectKey& key, std::optional<pdf::Object> own, Body&& body) {
    if (text || judgeShown) {
        const bool cycle = std::find(path.begin(), path.end(), key) != path.end();
        if (judgeShown && !text && !cycle) {
            // A form drawn again with the same font in force shows the same
            // codes: judged once, without spending the bound.
            const pdf::ObjectKey inForce = font ? pdf::identity(*font) : pdf::ObjectKey{};
            auto judged = formsJudged_.find(key);
            if (judged != formsJudged_.end() && judged->second.count(inForce)) return;
            // Too deep or too many forms to follow: the form is judged by the fonts its resources
            // can reach, its own if it has them, else those of the stream that draws it.
            if (depth > kMaxDepth || followed > kMaxFollowed) {
                judgeUnfollowed(own ? own : resources.empty() ? std::nullopt : std::optional(resources.back()));
                return;
            }
            // The record is per form and font: a form drawn under F1, then F2, then F1 again is
            // followed twice. The font matters because a form may show text before its first Tf.
            formsJudged_[key].insert(inForce);
        } else if (depth > kMaxDepth || cycle || followed > kMaxFollowed) {
            if (text) unreadable = true;
            return;
        }
        ++followed;
    }
    if (layers != nullptr) {
        if (depth > kMaxDepth) {
            showsHidden = true;
            return;
        }
        // In layer mode a form is entered once; the insert fails for later drawings of it, which
        // also ends a form that draws itself.
        if (!blocks.insert(key).second) return;
    }
    if (depth > kMaxDepth) return;  // never deeper, whatever the mode

    std::optional<pdf::Object> formResources = std::move(own);
    // A form without resources of its own uses those of the stream that draws it.
    if (!formResources && !resources.empty()) formResources = resources.back();
    if (!formResources) {
        if (text) unreadable = true;
        return;
    }

    // The form runs in a graphics state of its own: a Q inside it never
    // restores a state saved by the invoking stream.
    struct Entered {
        // Puts the outer state back however the form is left. The order matters: the saved fonts
        // are cut to the form's savedBase_ before that is overwritten with the outer one. The
        // fields are filled by position where entered is made.
        ContentScan& s;
        std::size_t n;
        std::optional<pdf::Object> outerFont;
        std::size_t outerSavedBase;
        std::size_t outerDropped;
        ~Entered() {
            s.cutBlocks(n);
            s.savedFonts_.resize(std::min(s.savedFonts_.size(), s.savedBase_));
            s.savedBase_ = outerSavedBase;
            s.droppedSaves_ = outerDropped;
            s.font = outerFont;
            s.path.pop_back();
            s.resources.pop_back();
            --s.depth;
        }
    };
    // These three steps come before entered is made, and its destructor undoes each of them; a
    // push added here needs its pop there.
    resources.push_back(*formResources);
    path.push_back(key);
    ++depth;
    Entered entered{*this, hides.size(), font, savedBase_, droppedSaves_};
    // Marks where the form's own saves begin. With 2 fonts saved outside, the base is 2; a form
    // that does q q Q leaves 3, and leaving it cuts them back to 2.
    savedBase_ = savedFonts_.size();
    // Otherwise a Q in the form would be matched with a q that the outer stream had dropped.
    droppedSaves_ = 0;

    Parser parser(*this);
    body(parser);

    // Runs while depth is still the form's. A skip left open either ends with the form or passes
    // to the stream that drew it. For a form at depth 1 entered with 2 open blocks, a skip {1, 3}
    // becomes {0, 2}, so the EMC that closes the outer stream's second block ends it.
    if (skip && skip->depth == depth) {
        if (drawing().stopsAtBlockEnd) {
            skip.reset();
        } else {
            skip = Skip{depth - 1, std::min(entered.n, skip->tags)};
        }
    }
    // Leaving (Entered's destructor, also on an exception): blocks left open
    // by the form are dropped, the font and graphics states come back.
}

// ---------------------------------------------------------------------------
// Text

void ContentScan::append(std::string_view utf8) {
    if (!text) return;
    // A piece that would pass the limit is left out whole and the text marked unreadable; what was
    // gathered before stays.
    if (text->size() + utf8.size() > kMaxTextBytes) {
        unreadable = true;
        return;
    }
    text->append(utf8);
}

// Kept by the font's identity, so each font is read once however many strings show in it.
const FontText::LostCodes& ContentScan::lostCodesOf(const pdf::Object& f) {
    auto it = judged.find(pdf::identity(f));
    if (it == judged.end()) it = judged.emplace(pdf::identity(f), FontText::LostCodes(f)).first;
    return it->second;
}

void ContentScan::judge(std::string_view bytes) {
    if (!font) return;  // nothing says what such codes are: nothing to judge
    const FontText::LostCodes& codes = lostCodesOf(*font);
    if (codes.none()) return;
    if (codes.composite()) {
        // Two bytes make a code, high byte first: 01 41 is 0x0141. An odd last byte is ignored.
        // Every showing of a lost code counts, not every distinct code.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                                         static_cast<unsigned char>(bytes[i + 1]));
            lostCodes += codes.lost(code) ? 1 : 0;
        }
        return;
    }
    for (unsigned char b : bytes) lostCodes += codes.lost(b) ? 1 : 0;
}

void ContentScan::showString(std::string_view bytes) {
    // Counts bytes, not characters, so a string in a two-byte font counts double. It is done
    // first, so that it holds in every mode and for strings that cannot be read.
    letters += static_cast<std::int64_t>(bytes.size());
    if (judgeShown) judge(bytes);
    if (!text) return;

    if (!font) {
        if (strict) {
            unreadable = true;
            return;
        }
        // Without a font, a lenient reading takes each byte as Latin-1: E9 becomes U+00E9, written
        // as C3 A9.
        std::string latin1;
        for (unsigned char b : bytes) FontText::appendUtf8(latin1, b);
        append(latin1);
        return;
    }

    const pdf::ObjectKey key = pdf::identity(*font);
    if (pdf::name(*font, "Subtype") == "Type0") {
        auto it = maps.find(key);
        if (it == maps.end()) {
            // A font without a usable map is stored with an empty one, so it is not read again for
            // each string.
            it = maps.emplace(key, FontText::toUnicodeMap(*font).value_or(FontText::ToUnicodeMap{})).first;
        }
        const FontText::ToUnicodeMap& map = it->second;
        bool ucs2 = false;
        // With no map to go by, a lenient reading trusts an encoding name such as UniGB-UCS2-H:
        // the codes are then UTF-16 units themselves.
        if (!strict && map.empty()) {
            if (auto encoding = pdf::name(*font, "Encoding")) {
                ucs2 = encoding->find("UCS2") != std::string::npos ||
                       encoding->find("UTF16") != std::string::npos;
            }
        }
        if (bytes.size() < 2) return;
        std::string out;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto high = static_cast<unsigned char>(bytes[i]);
            const auto low = static_cast<unsigned char>(bytes[i + 1]);
            const std::uint16_t code = static_cast<std::uint16_t>((high << 8) | low);
            // Half of a surrogate pair is no character by itself, so it falls through to the map,
            // which is empty here, and the text becomes unreadable.
            if (ucs2 && (high < 0xD8 || high > 0xDF)) {
                FontText::appendUtf8(out, code);
                continue;
            }
            auto found = map.find(code);
            // The characters before the unknown code are kept, and the rest of the string is
            // dropped.
            if (found == map.end()) {
                append(out);
                unreadable = true;
                return;
            }
            out += found->second;
        }
        append(out);
        return;
    }

    auto it = simple.find(key);
    // The table is built with the value strict has now and kept by font alone, so strict has to be
    // set before the first string and left as it is.
    if (it == simple.end()) it = simple.emplace(key, FontText::simpleFontTable(*font, strict)).first;
    const FontText::SimpleFontTable& table = it->second;
    std::string out;
    for (unsigned char b : bytes) {
        if (!table[b]) {
            append(out);
            unreadable = true;
            return;
        }
        out += *table[b];
    }
    append(out);
}

void ContentScan::saveState() {
    // Past the limit a q is only counted, so that its Q does not take a font saved by an earlier
    // q.
    if (savedFonts_.size() >= kMaxSavedStates) {
        ++droppedSaves_;
        return;
    }
    savedFonts_.push_back(font);
}

void ContentScan::restoreState() {
    // The dropped saves are the latest ones, so the next Qs belong to them. The font is left as it
    // is.
    if (droppedSaves_ > 0) {
        --droppedSaves_;
        return;
    }
    if (savedFonts_.size() <= savedBase_) return;  // an unmatched Q
    font = savedFonts_.back();
    savedFonts_.pop_back();
}

// ---------------------------------------------------------------------------
// Running the parser

QPDF& ContentScan::scratch() {
    // One empty document, made on first use, owns every stream parsed here. Suppressing its
    // warnings only stops qpdf from printing them; they are still kept, hence dropWarnings.
    if (!scratch_) {
        scratch_ = std::make_unique<QPDF>();
        scratch_->setSuppressWarnings(true);
        scratch_->emptyPDF();
    }
    return *scratch_;
}

void ContentScan::dropWarnings() {
    if (!scratch_) return;
    // getWarnings hands over the list and empties it, so throwing the result away frees the
    // warnings.
    try {
        (void)scratch_->getWarnings();  // qpdf keeps every warning; a damaged stream can make many
    } catch (...) {
        base::passOnFaults();
    }
}

void ContentScan::unscannable() {
    // What such a stream paints or shows cannot be told: a viewer may still
    // draw part of a stream that cannot be decoded.
    if (layers != nullptr) showsHidden = true;
    if (text) unreadable = true;
    if (judgeShown && !text) {
        // The innermost resources stand for what the stream could have shown; the parent resources
        // count only when there are none.
        if (!resources.empty()) {
            judgeUnfollowed(resources.back());
        } else if (!parentResources_.empty()) {
            judgeUnfollowed(parentResources_.back());
        }
    }
}

void ContentScan::judgeUnfollowed(const std::optional<pdf::Object>& in) {
    // Adds one at most: what the form shows is unknown, so one possible loss stands for all.
    if (in && reachesLosingFont(*in, reachMemo_)) ++lostCodes;
}

// One map serves for both resource dictionaries and fonts, each under its own identity.
bool ContentScan::reachesLosingFont(const pdf::Object& resources, pdf::ObjectMap<bool>& memo, int depth) {
    return reachesLosingFont(resources, memo, memo, depth);
}

bool ContentScan::reachesLosingFont(const pdf::Object& resources, pdf::ObjectMap<bool>& memo,
                                    pdf::ObjectMap<bool>& fontMemo, int depth) {
    const pdf::ObjectKey key = pdf::identity(resources);
    if (auto it = memo.find(key); it != memo.end()) return it->second;
    // Nothing is stored on this way out, so the same resources can still be searched when reached
    // by a shorter way.
    if (depth > kMaxReachDepth) return false;
    // Stored before the search so that resources that lead back to themselves find an answer and
    // the recursion ends.
    memo[key] = false;

    bool lost = false;
    if (auto fonts = pdf::dictionary(resources, "Font")) {
        for (const auto& [name, value] : pdf::entries(*fonts)) {
            auto font = pdf::asDictionary(value);
            if (!font) continue;
            const pdf::ObjectKey fontKey = pdf::identity(*font);
            auto it = fontMemo.find(fontKey);
            if (it == fontMemo.end()) it = fontMemo.emplace(fontKey, !FontText::LostCodes(*font).none()).first;
            if (it->second) {
                lost = true;
                break;
            }
        }
    }
    // Only when no font listed here loses a code are the XObjects opened, which can lead through
    // many more resources.
    if (!lost) {
        if (auto xobjects = pdf::dictionary(resources, "XObject")) {
            for (const auto& [name, value] : pdf::entries(*xobjects)) {
                auto inner = pdf::dictionary(value, "Resources");
                if (inner && reachesLosingFont(*inner, memo, fontMemo, depth + 1)) {
                    lost = true;
                    break;
                }
            }
        }
    }
    memo[key] = lost;
    return lost;
}

// A cheap look through the raw bytes that decides whether the parser is needed. False means that
// no string can hold a lost code and no form is drawn; every doubt gives true, which costs only a
// parse.
bool ContentScan::mayShowLostCode(std::string_view data) {
    // The codes lost by any font the stream may show in (simple fonts: one
    // byte a code).
    std::array<bool, 256> lost{};
    bool any = false;
    // Beyond this many fonts the parser judges (each font is read to judge it).
    constexpr int kMaxFonts = 256;
    int fonts = 0;
    // Returns false to give up and leave the stream to the parser: too many fonts, or a two-byte
    // font that loses codes, for which a table of single bytes does not serve.
    auto add = [&](const pdf::Object& f) {
        if (++fonts > kMaxFonts) return false;
        const FontText::LostCodes& codes = lostCodesOf(f);
        if (codes.none()) return true;
        if (codes.composite()) return false;
        for (int b = 0; b < 256; ++b)
            if (codes.lost(static_cast<std::uint16_t>(b))) lost[b] = any = true;
        return true;
    };
    // The font in force may come from the stream that draws this one and need not be in any of the
    // lists below.
    if (font && !add(*font)) return true;
    for (const auto* list : {&resources, &parentResources_})
        for (const pdf::Object& r : *list)
            if (auto listed = pdf::dictionary(r, "Font"))
                for (const auto& [name, value] : pdf::entries(*listed))
                    if (auto f = pdf::asDictionary(value); f && !add(*f)) return true;
    // A literal string reads an end of line, CR included, as a line feed.
    if (lost[0x0A]) lost[0x0D] = true;
    // An octal escape can exceed a byte and keeps its low eight bits: \777 is 511, tested as 0xFF.
    // Even when no font loses a code the walk below is needed, since a form drawn may bring fonts
    // of its own.
    auto isLost = [&](unsigned v) { return any && lost[v & 0xFF]; };

    const std::size_t n = data.size();
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    // A character that joins the token before or after it (a NUL is taken
    // as ending one).
    auto regular = [&](char c) {
        return c != '\0' && !white(c) && std::string_view("()<>[]{}/%").find(c) == std::string_view::npos;
    };
    // An operator of two letters standing as a token of its own.
    auto operatorAt = [&](std::size_t i, std::string_view op) {
        // "Dot" is no match, as a regular character follows. The name /Do is one, since a slash
        // ends the token before it; that only costs a parse.
        return data.substr(i, 2) == op && (i == 0 || !regular(data[i - 1])) && (i + 2 >= n || !regular(data[i + 2]));
    };
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    // The tokens as qpdf's reader cuts them: only the strings' bytes are
    // codes; a form drawn (Do), inline image data (ID) and anything that is
    // not plainly well formed are left to the parser.
    for (std::size_t i = 0; i < n;) {
        const char c = data[i];
        if (c == '%') {
            while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
            continue;
        }
        if (c == '(') {
            // Unescaped parentheses nest and are bytes of the string, so the inner ones are tested
            // too; only the last closing one is not. A string that never closes goes to the
            // parser.
            int depth = 1;
            for (++i;; ++i) {
                if (i >= n) return true;
                const char b = data[i];
                if (b == '\\') {
                    if (++i >= n) return true;
                    const char e = data[i];
                    if (e >= '0' && e <= '7') {
                        unsigned octal = 0;
                        const std::size_t from = i;
                        for (; i < n && i < from + 3 && data[i] >= '0' && data[i] <= '7'; ++i)
                            octal = octal * 8 + unsigned(data[i] - '0');
                        if (isLost(octal)) return true;
                        // The digits were read one too far for the loop's own step. In \1012 the
                        // escape is 101, or 0x41; i then stands on the 2, steps back, and the loop
                        // moves on to the 2.
                        --i;
                        continue;
                    }
                    // Any other escaped character stands for itself, so \( is 0x28 and does not
                    // nest. A backslash before a line end gives no byte but is tested as one, at
                    // worst for a needless parse.
                    const int escaped = e == 'n' ? 0x0A : e == 'r' ? 0x0D : e == 't' ? 0x09 : e == 'b' ? 0x08
                                      : e == 'f' ? 0x0C : static_cast<unsigned char>(e);
                    if (isLost(static_cast<unsigned>(escaped))) return true;
                    continue;
                }
                if (b == ')' && --depth == 0) break;
                if (b == '(') ++depth;
                if (isLost(static_cast<unsigned char>(b))) return true;
            }
            ++i;
            continue;
        }
        if (c == '<') {
            if (i + 1 < n && data[i + 1] == '<') {
                i += 2;
                continue;
            }
            // A hex string: its digits in pairs, white space between them, an
            // odd last digit read with a 0 after it.
            int high = -1;
            for (++i; i < n && data[i] != '>'; ++i) {
                const int v = hex(data[i]);
                if (v < 0) {
                    if (!white(data[i])) return true;
                } else if (high < 0) {
                    high = v;
                } else {
                    if (isLost(static_cast<unsigned>(high * 16 + v))) return true;
                    high = -1;
                }
            }
            if (i >= n) return true;
            // For <414> the loop tests 0x41 and leaves 4 over, tested here as 0x40.
            if (high >= 0 && isLost(static_cast<unsigned>(high * 16))) return true;
            ++i;
            continue;
        }
        if (c == '>') {
            if (i + 1 < n && data[i + 1] == '>') {
                i += 2;
                continue;
            }
            return true;
        }
        if (c == ')' || c == '{' || c == '}') return true;
        if (operatorAt(i, "Do") || operatorAt(i, "ID")) return true;
        ++i;
    }
    return false;
}

void ContentScan::run(const pdf::Object& stream, Parser& parser, bool whole) {
    // The stream is decoded here with a bound and parsed from a stream of our
    // own: qpdf would decode a content stream of any size, and the warnings
    // of a damaged one then pile up in the scratch document, not the source.
    if (streamBudget == 0 || byteBudget == 0) {
        unscannable();
        return;
    }
    runData(pdf::streamData(stream, std::min(kMaxStreamBytes, byteBudget)), parser, whole);
}

void ContentScan::runData(std::optional<std::string> data, Parser& parser, bool whole) {
    if (streamBudget == 0 || byteBudget == 0) {
        unscannable();
        return;
    }
    // Each stream costs one, even one that turns out empty or undecodable, so that many bad
    // streams run out as well.
    --streamBudget;
    if (!data || data->size() > std::min(kMaxStreamBytes, byteBudget)) {
        unscannable();
        return;
    }
    byteBudget -= std::min(byteBudget, data->size());
    if (data->empty()) return;
    // The shown-code check alone needs only the strings a lost code could be
    // in: a stream that holds none and draws no form is not parsed.
    if (whole && judgeShown && !text && layers == nullptr && !mayShowLostCode(*data)) return;
    try {
        QPDF& q = scratch();
        // Each depth has a stream of its own, because the outer one is still being parsed when a
        // Do starts the next; replacing its data would pull it from under the parser. Two forms
        // drawn in turn by the page both use slot 1, so the scratch document grows with depth, not
        // with the number of forms.
        const auto slot = static_cast<std::size_t>(std::max(depth, 0));
        while (scratchStreams_.size() <= slot) scratchStreams_.push_back(QPDFObjectHandle::newStream(&q));
        QPDFObjectHandle own = scratchStreams_[slot];
        // The filter and its parameters are null because the data is already decoded.
        own.replaceStreamData(*data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        // Released before the parse, or each level of nested forms would hold its decoded bytes
        // twice.
        data.reset();
        ++parsed;
        own.parseAsContents(&parser);
    } catch (...) {
        base::passOnFaults();
        // What was scanned before the damage stands.
    }
    dropWarnings();
}

// Only the resource lists start afresh; the text, the counts and the budgets carry on from earlier
// calls.
void ContentScan::scanPage(const pdf::Object& page) {
    resources.clear();
    parentResources_.clear();
    if (auto pageResources = inheritedResources(page)) resources.push_back(*pageResources);
    std::vector<pdf::Object> streams;
    if (auto contents = pdf::entry(page, "Contents")) {
        if (pdf::isStream(*contents)) {
            streams.push_back(*contents);
        } else {
            // Entries of the array that are not streams are passed over, and the others keep their
            // order.
            for (const auto& element : pdf::elements(*contents)) {
                if (pdf::isStream(element)) streams.push_back(element);
            }
        }
    }
    // The page's streams are one content stream cut in pieces: operands
    // carry over from one piece to the next.
    Parser parser(*this);
    for (const auto& s : streams) run(s, parser, streams.size() == 1);
}

// Goes by the same layer checks as an XObject drawn with Do, with the resources that are in place
// at the call.
void ContentScan::scanXObject(const pdf::Object& stream) { drawXObject(stream); }

void ContentScan::scanStream(const pdf::Object& stream, const std::optional<pdf::Object>& parentResources) {
    // The given resources are a fallback: lookup reads them after whatever resources holds. The
    // stream runs at the present depth, without the state that enterForm sets up and puts back.
    parentResources_.clear();
    if (parentResources) parentResources_.push_back(*parentResources);
    Parser parser(*this);
    run(stream, parser, true);
}

}  // namespace plenwick
