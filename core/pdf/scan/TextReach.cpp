#include "pdf/scan/TextReach.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace plenwick::textreach {

namespace {

// Operands kept before an operator; later ones are dropped, as poppler drops
// them.
constexpr std::size_t kMaxOperands = 33;
// Numbers read from one font's width table.
constexpr std::size_t kMaxWidths = 1u << 16;
// Bytes of an embedded CMap looked at for its writing mode.
constexpr std::size_t kMaxCMapBytes = 1u << 20;

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // This transform, then `then`.
    Matrix times(const Matrix& t) const {
        return {a * t.a + b * t.c, a * t.b + b * t.d, c * t.a + d * t.c,
                c * t.b + d * t.d, e * t.a + f * t.c + t.e, e * t.b + f * t.d + t.f};
    }
};

struct Box {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool empty() const { return !(x0 <= x1 && y0 <= y1); }
    void add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    void add(const Box& o) {
        if (o.empty()) return;
        add(o.x0, o.y0);
        add(o.x1, o.y1);
    }
    bool finite() const {
        return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
    }
};

Box mapped(const Box& b, const Matrix& m) {
    Box out;
    for (double x : {b.x0, b.x1})
        for (double y : {b.y0, b.y1}) out.add(m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f);
    return out;
}

std::optional<double> numberOf(const pdf::Object& o) { return pdf::asNumber(o); }

bool isDict(const pdf::Object& o) { return pdf::isDictionary(o); }
bool isStreamObject(const pdf::Object& o) { return pdf::isStream(o); }

// The writing mode an embedded CMap sets: vertical unless it plainly says
// horizontal (or says nothing and uses no other CMap).
bool horizontalCMap(const pdf::Object& cmap) {
    if (auto mode = pdf::integer(cmap, "WMode"); mode && *mode != 0) return false;
    if (pdf::has(cmap, "UseCMap")) return false;
    auto data = pdf::streamData(cmap, kMaxCMapBytes);
    if (!data) return false;
    if (data->find("usecmap") != std::string::npos) return false;
    for (std::size_t at = data->find("/WMode"); at != std::string::npos; at = data->find("/WMode", at + 1)) {
        std::size_t k = at + 6;
        while (k < data->size() && std::isspace(static_cast<unsigned char>((*data)[k]))) ++k;
        if (k >= data->size() || (*data)[k] != '0') return false;
    }
    return true;
}

void widen(FontReach& r, double width) {
    if (!std::isfinite(width)) {
        r.usable = false;
        return;
    }
    r.minWidth = std::min(r.minWidth, width);
    r.maxWidth = std::max(r.maxWidth, width);
}

}  // namespace

FontReach fontReach(const pdf::Object& font) {
    FontReach r;
    try {
        const std::string subtype = pdf::name(font, "Subtype").value_or("");
        if (subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType") {
            r.usable = true;
            // Every width the font can give: its table, its missing width,
            // and the built-in metrics poppler falls back on (below 1.5 em).
            if (auto widths = pdf::array(font, "Widths")) {
                std::size_t n = 0;
                for (const pdf::Object& w : pdf::elements(*widths)) {
                    if (++n > kMaxWidths) return {};
                    if (auto v = numberOf(w)) widen(r, *v * 0.001);
                }
            }
            if (auto descriptor = pdf::dictionary(font, "FontDescriptor"))
                if (auto missing = pdf::number(*descriptor, "MissingWidth")) widen(r, *missing * 0.001);
            return r;
        }
        if (subtype != "Type0") return {};
        auto encoding = pdf::entry(font, "Encoding");
        if (!encoding) return {};
        if (auto name = pdf::asName(*encoding)) {
            if (*name == "Identity-H") {
                r.minBytes = r.maxBytes = 2;
            } else if (name->size() > 2 && name->compare(name->size() - 2, 2, "-H") == 0) {
                r.minBytes = 1;
                r.maxBytes = 4;
            } else {
                return {};
            }
        } else if (pdf::isStream(*encoding) && horizontalCMap(*encoding)) {
            r.minBytes = 1;
            r.maxBytes = 4;
        } else {
            return {};
        }
        const std::vector<pdf::Object> descendants = pdf::dictionaries(font, "DescendantFonts");
        if (descendants.empty()) return {};
        const pdf::Object& cid = descendants.front();
        r.usable = true;
        widen(r, pdf::number(cid, "DW").value_or(1000) * 0.001);
        if (auto w = pdf::array(cid, "W")) {
            const std::vector<pdf::Object> list = pdf::elements(*w);
            if (list.size() > kMaxWidths) return {};
            std::size_t n = 0;
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (pdf::isArray(list[i])) {
                    for (const pdf::Object& v : pdf::elements(list[i])) {
                        if (++n > kMaxWidths) return {};
                        if (auto x = numberOf(v)) widen(r, *x * 0.001);
                    }
                } else if (i + 2 < list.size() && numberOf(list[i]) && numberOf(list[i + 1]) &&
                           numberOf(list[i + 2])) {
                    widen(r, *numberOf(list[i + 2]) * 0.001);
                    i += 2;
                }
            }
        }
        return r;
    } catch (...) {
        return {};
    }
}

namespace {

// The part of the graphics state the scan follows (saved by q, restored by Q,
// as poppler restores it: the text matrix included, the text position not).
struct State {
    Matrix ctm;
    Matrix text;
    const FontReach* font = nullptr;  // null: no font set yet
    bool fontSet = false;
    double size = 0, charSpace = 0, wordSpace = 0, scale = 1, leading = 0, rise = 0;
};

struct Span {
    bool actual = false;  // holds a replacement text
};

class Scan : public QPDFObjectHandle::ParserCallbacks {
public:
    explicit Scan(FontMemo& fonts) : fonts_(fonts) {}

    std::optional<std::vector<Rect>> page(const pdf::Object& page);

    void handleObject(QPDFObjectHandle object) override {
        if (unknown_) return;
        try {
            switch (object.getTypeCode()) {
                case ::ot_inlineimage:
                    unknown_ = true;
                    return;
                case ::ot_operator:
                    if (++operators_ > kMaxOperators) {
                        unknown_ = true;
                        return;
                    }
                    run(object.getOperatorValue());
                    operands_.clear();
                    return;
                default:
                    if (operands_.size() < kMaxOperands) operands_.push_back(object);
                    return;
            }
        } catch (...) {
            unknown_ = true;
        }
    }
    void handleEOF() override {}

private:
    void run(const std::string& op);
    // The last n operands, as numbers; none with fewer or another type.
    bool numbers(std::size_t n, double* out) const {
        if (operands_.size() < n) return false;
        const std::size_t first = operands_.size() - n;
        for (std::size_t i = 0; i < n; ++i) {
            auto v = pdf::asNumber(operands_[first + i]);
            if (!v) return false;
            out[i] = *v;
        }
        return true;
    }
    void moveTo(double x, double y) {
        lineX_ = x;
        lineY_ = y;
        const Matrix& m = state_.text;
        const double cx = m.a * x + m.c * y + m.e, cy = m.b * x + m.d * y + m.f;
        cur_ = Box();
        cur_.add(cx, cy);
    }
    // The text position moved by t, any value of [t0, t1], along the text
    // matrix's x direction.
    void shiftRange(double t0, double t1) {
        const Matrix& m = state_.text;
        const double ax = m.a * t0, ay = m.b * t0, bx = m.a * t1, by = m.b * t1;
        cur_.x0 += std::min(ax, bx);
        cur_.x1 += std::max(ax, bx);
        cur_.y0 += std::min(ay, by);
        cur_.y1 += std::max(ay, by);
    }
    double transformedSize() const {
        const double x = state_.text.c * state_.size, y = state_.text.d * state_.size;
        const double dx = state_.ctm.a * x + state_.ctm.c * y, dy = state_.ctm.b * x + state_.ctm.d * y;
        return std::hypot(dx, dy);
    }
    void noteSize() { sizeSinceFont_ = std::max(sizeSinceFont_, transformedSize()); }
    double pad() const { return 2 * std::max(sizeSinceFont_, transformedSize()) + 1.5; }
    void show(std::string_view bytes);
    void showArray(const pdf::Object& array);
    void addBox(Box b);
    void beginSpan(bool actual);
    void endSpan();
    void setFont(const std::string& name);
    void form(const pdf::Object& stream);
    void parse(const std::string& data);
    std::optional<pdf::Object> lookup(std::string_view category, std::string_view name,
                                      bool (*accept)(const pdf::Object&)) const {
        for (auto it = resources_.rbegin(); it != resources_.rend(); ++it) {
            if (!it->has_value()) continue;
            auto found = pdf::resource(**it, category, name);
            if (found && accept(*found)) return found;
        }
        return std::nullopt;
    }
    bool take(const pdf::Object& stream, std::string& out) {
        if (++streams_ > kMaxStreams || bytes_ >= kMaxBytes) return false;
        auto data = pdf::streamData(stream, kMaxBytes - bytes_);
        if (!data) return false;
        bytes_ += data->size();
        out += *data;
        out += '\n';
        return true;
    }

    FontMemo& fonts_;
    State state_;
    std::vector<State> saved_;
    std::size_t savedBase_ = 0;  // states saved by the forms being drawn
    Box cur_;
    double lineX_ = 0, lineY_ = 0;
    double sizeSinceFont_ = 0;
    std::vector<Span> spans_;
    // Replacement-text spans open: the hull of what they drew (before the
    // CTM), and the largest pad met inside.
    Box actualHull_;
    double actualPad_ = 0;
    int actualOpen_ = 0;
    std::vector<std::optional<pdf::Object>> resources_;
    std::vector<pdf::ObjectKey> path_;
    std::vector<Box> boxes_;
    std::vector<pdf::Object> operands_;
    std::unique_ptr<QPDF> scratch_;
    std::size_t bytes_ = 0, streams_ = 0, operators_ = 0;
    bool unknown_ = false;
    FontReach unusable_;
};

void Scan::addBox(Box b) {
    // A box of numbers out of range (or not numbers) bounds nothing.
    if (!b.finite() || b.empty()) {
        unknown_ = true;
        return;
    }
    // A box next to the last one on its line joins it.
    if (!boxes_.empty()) {
        Box& last = boxes_.back();
        const double h = std::max(last.y1 - last.y0, b.y1 - b.y0);
        if (std::fabs(last.y0 - b.y0) < 0.25 * h && std::fabs(last.y1 - b.y1) < 0.25 * h &&
            b.x0 <= last.x1 + h && b.x1 >= last.x0 - h) {
            last.add(b);
            return;
        }
    }
    boxes_.push_back(b);
    if (boxes_.size() > kMaxBoxes) {
        // Too many: pairs of neighbours merge, which only widens the reach.
        std::vector<Box> fewer;
        for (std::size_t i = 0; i < boxes_.size(); i += 2) {
            Box m = boxes_[i];
            if (i + 1 < boxes_.size()) m.add(boxes_[i + 1]);
            fewer.push_back(m);
        }
        boxes_ = std::move(fewer);
    }
}

void Scan::show(std::string_view bytes) {
    if (bytes.empty()) return;
    if (!state_.fontSet || state_.font == nullptr || !state_.font->usable) {
        unknown_ = true;
        return;
    }
    const FontReach& f = *state_.font;
    const std::size_t n = bytes.size();
    const double nMax = std::ceil(static_cast<double>(n) / f.minBytes);
    const double nMin = std::ceil(static_cast<double>(n) / f.maxBytes);
    const double fs = state_.size, h = state_.scale;
    const bool space = bytes.find(' ') != std::string_view::npos;
    const double w0 = std::min(0.0, space ? state_.wordSpace : 0.0), w1 = std::max(0.0, space ? state_.wordSpace : 0.0);
    // One glyph's advance and drawn extent, as ranges.
    double a0 = std::min(f.minWidth * fs, f.maxWidth * fs) + state_.charSpace + w0;
    double a1 = std::max(f.minWidth * fs, f.maxWidth * fs) + state_.charSpace + w1;
    a0 *= h;
    a1 *= h;
    if (a0 > a1) std::swap(a0, a1);
    double g0 = std::min(f.minWidth * fs, f.maxWidth * fs) * h, g1 = std::max(f.minWidth * fs, f.maxWidth * fs) * h;
    if (g0 > g1) std::swap(g0, g1);
    const double last = std::max(0.0, nMax - 1);
    const double t0 = std::min(0.0, last * a0) + std::min(0.0, g0);
    const double t1 = std::max(0.0, last * a1) + std::max(0.0, g1);

    const Matrix& m = state_.text;
    const double rx = m.c * state_.rise, ry = m.d * state_.rise;
    Box drawn = cur_;
    drawn.x0 += std::min(m.a * t0, m.a * t1) + rx;
    drawn.x1 += std::max(m.a * t0, m.a * t1) + rx;
    drawn.y0 += std::min(m.b * t0, m.b * t1) + ry;
    drawn.y1 += std::max(m.b * t0, m.b * t1) + ry;

    noteSize();
    const double p = pad();
    if (actualOpen_ > 0) {
        actualHull_.add(drawn);
        actualPad_ = std::max(actualPad_, p);
    }
    Box b = mapped(drawn, state_.ctm);
    b.x0 -= p;
    b.y0 -= p;
    b.x1 += p;
    b.y1 += p;
    addBox(b);

    shiftRange(std::min(nMin * a0, nMax * a0), std::max(nMin * a1, nMax * a1));
    if (!cur_.finite()) unknown_ = true;
}

void Scan::showArray(const pdf::Object& array) {
    for (const pdf::Object& element : pdf::elements(array)) {
        if (unknown_) return;
        if (auto bytes = pdf::asString(element)) {
            show(*bytes);
        } else if (auto v = pdf::asNumber(element)) {
            const double t = -*v * 0.001 * state_.size * state_.scale;
            shiftRange(t, t);
        }
    }
}

void Scan::beginSpan(bool actual) {
    spans_.push_back({actual});
    if (actual && actualOpen_++ == 0) {
        actualHull_ = Box();
        actualPad_ = 0;
    }
}

void Scan::endSpan() {
    if (spans_.empty()) return;
    const Span s = spans_.back();
    spans_.pop_back();
    if (!s.actual) return;
    // The replacement text is placed over the hull of what the span drew
    // (before the transform), with the transform and font size in force
    // where it ends. An inner span ends with the hull so far.
    if (actualOpen_ > 0) --actualOpen_;
    if (!actualHull_.empty()) {
        if (state_.fontSet && state_.font && !state_.font->usable) {
            unknown_ = true;
            return;
        }
        noteSize();
        const double p = std::max(actualPad_, pad());
        Box b = mapped(actualHull_, state_.ctm);
        b.x0 -= p;
        b.y0 -= p;
        b.x1 += p;
        b.y1 += p;
        addBox(b);
    }
    if (actualOpen_ == 0) actualHull_ = Box();
}

void Scan::setFont(const std::string& name) {
    state_.fontSet = true;
    state_.font = &unusable_;
    auto font = lookup("Font", name, isDict);
    if (!font) return;
    const pdf::ObjectKey key = pdf::identity(*font);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) it = fonts_.emplace(key, fontReach(*font)).first;
    state_.font = &it->second;
}

void Scan::form(const pdf::Object& stream) {
    if (pdf::name(stream, "Subtype") != std::optional<std::string>("Form")) return;
    const pdf::ObjectKey key = pdf::identity(stream);
    if (static_cast<int>(path_.size()) >= kMaxDepth || std::find(path_.begin(), path_.end(), key) != path_.end()) {
        unknown_ = true;
        return;
    }
    std::string data;
    if (!take(stream, data)) {
        unknown_ = true;
        return;
    }
    // As poppler draws a form: the state saved, the form's matrix applied,
    // its resources looked in first, the text position carried through.
    saved_.push_back(state_);
    const std::size_t outerBase = savedBase_;
    savedBase_ = saved_.size();
    std::vector<double> matrix = pdf::numbers(pdf::entry(stream, "Matrix").value_or(pdf::Object()));
    if (matrix.size() >= 6) {
        state_.ctm = Matrix{matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]}.times(state_.ctm);
        noteSize();
    }
    resources_.push_back(pdf::dictionary(stream, "Resources"));
    path_.push_back(key);
    std::vector<pdf::Object> outer = std::move(operands_);
    operands_.clear();
    parse(data);
    operands_ = std::move(outer);
    path_.pop_back();
    resources_.pop_back();
    saved_.resize(savedBase_);
    savedBase_ = outerBase;
    state_ = saved_.back();
    saved_.pop_back();
    noteSize();
}

void Scan::parse(const std::string& data) {
    if (unknown_ || data.empty()) return;
    try {
        if (!scratch_) {
            scratch_ = std::make_unique<QPDF>();
            scratch_->setSuppressWarnings(true);
            scratch_->emptyPDF();
        }
        const std::size_t warnings = scratch_->numWarnings();
        QPDFObjectHandle own = QPDFObjectHandle::newStream(scratch_.get());
        own.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        own.parseAsContents(this);
        // What qpdf had to guess at, poppler may read otherwise.
        if (scratch_->numWarnings() != warnings) unknown_ = true;
    } catch (...) {
        unknown_ = true;
    }
}

void Scan::run(const std::string& op) {
    double v[6];
    if (op.empty()) return;
    switch (op[0]) {
        case 'B':
            if (op == "BT") {
                state_.text = Matrix();
                moveTo(0, 0);
                noteSize();
            } else if (op == "BDC") {
                bool actual = false;
                if (operands_.size() >= 2) {
                    const pdf::Object& properties = operands_.back();
                    std::optional<pdf::Object> dict;
                    if (pdf::isDictionary(properties)) {
                        dict = properties;
                    } else if (auto name = pdf::asName(properties)) {
                        dict = lookup("Properties", *name, isDict);
                        // A name that cannot be resolved may hold anything.
                        actual = !dict.has_value();
                    }
                    if (dict && pdf::has(*dict, "ActualText")) actual = true;
                }
                beginSpan(actual);
            } else if (op == "BMC") {
                beginSpan(false);
            } else if (op == "BI") {
                unknown_ = true;
            }
            return;
        case 'E':
            if (op == "EMC") endSpan();
            return;
        case 'q':
            if (op == "q") saved_.push_back(state_);
            return;
        case 'Q':
            // An unmatched Q is ignored, as is one that would close a form's
            // own state.
            if (op == "Q" && saved_.size() > savedBase_) {
                state_ = saved_.back();
                saved_.pop_back();
                noteSize();
            }
            return;
        case 'c':
            if (op == "cm" && numbers(6, v)) {
                state_.ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]}.times(state_.ctm);
                noteSize();
            }
            return;
        case 'g':
            if (op == "gs" && !operands_.empty()) {
                if (auto name = pdf::asName(operands_.back())) {
                    if (auto gs = lookup("ExtGState", *name, isDict); gs && pdf::has(*gs, "Font")) unknown_ = true;
                }
            }
            return;
        case 'D':
            if (op == "Do" && !operands_.empty()) {
                if (auto name = pdf::asName(operands_.back())) {
                    if (auto xobject = lookup("XObject", *name, isStreamObject)) form(*xobject);
                }
            }
            return;
        case 'T':
            if (op == "Tf") {
                if (operands_.size() >= 2) {
                    auto name = pdf::asName(operands_[operands_.size() - 2]);
                    auto size = pdf::asNumber(operands_.back());
                    if (name && size) {
                        state_.size = *size;
                        setFont(*name);
                        sizeSinceFont_ = 0;
                        noteSize();
                    }
                }
            } else if (op == "Tm") {
                if (numbers(6, v)) {
                    state_.text = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
                    moveTo(0, 0);
                    noteSize();
                }
            } else if (op == "Td") {
                if (numbers(2, v)) moveTo(lineX_ + v[0], lineY_ + v[1]);
            } else if (op == "TD") {
                if (numbers(2, v)) {
                    state_.leading = -v[1];
                    moveTo(lineX_ + v[0], lineY_ + v[1]);
                }
            } else if (op == "T*") {
                moveTo(lineX_, lineY_ - state_.leading);
            } else if (op == "TL") {
                if (numbers(1, v)) state_.leading = v[0];
            } else if (op == "Tc") {
                if (numbers(1, v)) state_.charSpace = v[0];
            } else if (op == "Tw") {
                if (numbers(1, v)) state_.wordSpace = v[0];
            } else if (op == "Tz") {
                if (numbers(1, v)) state_.scale = v[0] / 100;
            } else if (op == "Ts") {
                if (numbers(1, v)) state_.rise = v[0];
            } else if (op == "Tj") {
                if (!operands_.empty())
                    if (auto bytes = pdf::asString(operands_.back())) show(*bytes);
            } else if (op == "TJ") {
                if (!operands_.empty() && pdf::isArray(operands_.back())) showArray(operands_.back());
            }
            return;
        case '\'':
            if (op == "'" && !operands_.empty()) {
                auto bytes = pdf::asString(operands_.back());
                if (!bytes) return;
                if (!state_.fontSet) {
                    if (!bytes->empty()) unknown_ = true;
                    return;
                }
                moveTo(lineX_, lineY_ - state_.leading);
                show(*bytes);
            }
            return;
        case '"':
            if (op == "\"" && operands_.size() >= 3) {
                auto bytes = pdf::asString(operands_.back());
                auto w = pdf::asNumber(operands_[operands_.size() - 3]);
                auto c = pdf::asNumber(operands_[operands_.size() - 2]);
                if (!bytes || !w || !c) return;
                state_.wordSpace = *w;
                state_.charSpace = *c;
                if (!state_.fontSet) {
                    if (!bytes->empty()) unknown_ = true;
                    return;
                }
                moveTo(lineX_, lineY_ - state_.leading);
                show(*bytes);
            }
            return;
        default:
            return;
    }
}

std::optional<std::vector<Rect>> Scan::page(const pdf::Object& page) {
    // Annotation looks may add text of their own.
    for (const pdf::Object& annotation : pdf::dictionaries(page, "Annots"))
        if (pdf::has(annotation, "AP")) return std::nullopt;
    resources_.push_back(pdf::inherited(page, "Resources", isDict, pdf::kMaxParentChain));
    std::string data;
    if (auto contents = pdf::entry(page, "Contents")) {
        if (pdf::isStream(*contents)) {
            if (!take(*contents, data)) return std::nullopt;
        } else if (pdf::isArray(*contents)) {
            for (const pdf::Object& s : pdf::elements(*contents)) {
                if (!pdf::isStream(s) || !take(s, data)) return std::nullopt;
            }
        } else if (!pdf::isNull(*contents)) {
            return std::nullopt;
        }
    }
    parse(data);
    // A replacement text still open at the end is never given out.
    if (unknown_) return std::nullopt;
    std::vector<Rect> out;
    out.reserve(boxes_.size());
    for (const Box& b : boxes_) out.push_back({b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0});
    return out;
}

}  // namespace

std::optional<std::vector<Rect>> pageReach(const pdf::Object& page, FontMemo* fonts) noexcept {
    try {
        FontMemo local;
        Scan scan(fonts ? *fonts : local);
        return scan.page(page);
    } catch (...) {
        return std::nullopt;
    }
}

bool reaches(const std::vector<Rect>& boxes, const Rect& rect) noexcept {
    const double x0 = rect.minX(), x1 = rect.maxX(), y0 = rect.minY(), y1 = rect.maxY();
    for (const Rect& b : boxes)
        if (b.minX() <= x1 && b.maxX() >= x0 && b.minY() <= y1 && b.maxY() >= y0) return true;
    return false;
}

}  // namespace plenwick::textreach
