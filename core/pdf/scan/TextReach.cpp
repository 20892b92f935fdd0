/*
 * Works out where on a PDF page shown text could land, as rectangles that err on the wide side, or
 * gives no answer when that cannot be bounded. fontReach boils a font down to a range of glyph
 * widths and bytes per code, and pageReach runs a Scan over the page's content streams. There the
 * Lexer yields operands and operators, run applies each operator to the graphics and text state,
 * and show and endSpan turn shown strings into boxes. Glyph widths are ranges, so the text
 * position is itself a box that grows as strings are shown. Anything that cannot be followed sets
 * one sticky flag, which stops parsing and turns the result into nullopt. reaches then tests a
 * rectangle against the finished boxes.
 */
#include "pdf/scan/TextReach.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "base/Faults.h"

namespace plenwick::textreach {

namespace {

// Operands kept before an operator; later ones are dropped, as poppler drops
// them.
constexpr std::size_t kMaxOperands = 33;
// Numbers read from one font's width table.
constexpr std::size_t kMaxWidths = 1u << 16;
// Graphics states saved and marked-content spans open at once; beyond
// them the reach is unknown.
constexpr std::size_t kMaxSaved = 4096;
constexpr std::size_t kMaxSpans = 4096;
// Bytes of an embedded CMap looked at for its writing mode.
constexpr std::size_t kMaxCMapBytes = 1u << 20;

// A point maps as x' = a*x + c*y + e and y' = b*x + d*y + f, so the order in times matters: the
// left matrix acts first.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // This transform, then `then`.
    Matrix times(const Matrix& t) const {
        // Moving by (10, 0) and then scaling by 2 gives e = 10*2 + 0*0 + 0 = 20: the second matrix
        // scales the first one's offset.
        return {a * t.a + b * t.c, a * t.b + b * t.d, c * t.a + d * t.c,
                c * t.b + d * t.d, e * t.a + f * t.c + t.e, e * t.b + f * t.d + t.f};
    }
};

// Starts inside out, at plus and minus infinity, so the first point added sets all four edges and
// an untouched box counts as empty.
struct Box {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // Written as a negation so that a NaN edge, which fails each comparison, also makes the box
    // empty.
    bool empty() const { return !(x0 <= x1 && y0 <= y1); }
    void add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    void add(const Box& o) {
        // Skipped because adding the infinite corners of an empty box would stretch this one to
        // infinity.
        if (o.empty()) return;
        add(o.x0, o.y0);
        add(o.x1, o.y1);
    }
    bool finite() const {
        return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
    }
};

// Maps all four corners, since a rotation or mirror can make any of them the extreme one. A
// quarter turn (a=0, b=1, c=-1, d=0) takes x 0..2, y 0..1 to x -1..0, y 0..2.
Box mapped(const Box& b, const Matrix& m) {
    Box out;
    for (double x : {b.x0, b.x1})
        for (double y : {b.y0, b.y1}) out.add(m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f);
    return out;
}

std::optional<double> numberOf(const pdf::Object& o) { return pdf::asNumber(o); }


// Passed to Scan::lookup as its accept test, which is a plain function pointer of this signature.
bool isDict(const pdf::Object& o) { return pdf::isDictionary(o); }
bool isStreamObject(const pdf::Object& o) { return pdf::isStream(o); }

// The writing mode an embedded CMap sets: vertical unless it plainly says
// horizontal (or says nothing and uses no other CMap).
bool horizontalCMap(const pdf::Object& cmap) {
    if (auto mode = pdf::integer(cmap, "WMode"); mode && *mode != 0) return false;
    // Another CMap could bring in a vertical mode that is not looked up here, so the font is
    // turned down. The search for usecmap below does the same for the stream's own text.
    if (pdf::has(cmap, "UseCMap")) return false;
    auto data = pdf::streamData(cmap, kMaxCMapBytes);
    if (!data) return false;
    if (data->find("usecmap") != std::string::npos) return false;
    // Each /WMode in the data has to be followed by 0: "/WMode 0 def" passes, while a single
    // "/WMode 1 def" anywhere refuses the CMap.
    for (std::size_t at = data->find("/WMode"); at != std::string::npos; at = data->find("/WMode", at + 1)) {
        std::size_t k = at + 6;
        while (k < data->size() && std::isspace(static_cast<unsigned char>((*data)[k]))) ++k;
        if (k >= data->size() || (*data)[k] != '0') return false;
    }
    return true;
}

// Widths are in ems here, already divided by 1000. The range can only grow, and a width that is
// not finite makes the whole font unusable.
void widen(FontReach& r, double width) {
    if (!std::isfinite(width)) {
        r.usable = false;
        return;
    }
    r.minWidth = std::min(r.minWidth, width);
    r.maxWidth = std::max(r.maxWidth, width);
}

}  // namespace

// Gives the range of widths a font's glyphs may have and the range of bytes one code may take.
// Whatever cannot be bounded comes back as a default FontReach, the same value Scan keeps as its
// unusable font.
FontReach fontReach(const pdf::Object& font) {
    FontReach r;
    try {
        const std::string subtype = pdf::name(font, "Subtype").value_or("");
        if (subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType") {
            // Set before any call to widen, which may clear it again; setting it afterwards would
            // hide a width that is not finite.
            r.usable = true;
            // Every width the font can give: its table, its missing width,
            // and the built-in metrics poppler falls back on (below 1.5 em).
            if (auto widths = pdf::array(font, "Widths")) {
                std::size_t n = 0;
                for (const pdf::Object& w : pdf::elements(*widths)) {
                    // A table that is too long gives up the font instead of keeping a partial
                    // range, since an unread width could lie outside it.
                    if (++n > kMaxWidths) return {};
                    if (auto v = numberOf(w)) widen(r, *v * 0.001);
                }
            }
            if (auto descriptor = pdf::dictionary(font, "FontDescriptor"))
                if (auto missing = pdf::number(*descriptor, "MissingWidth")) widen(r, *missing * 0.001);
            return r;
        }
        // Type3 fonts end here too, along with fonts that have no subtype.
        if (subtype != "Type0") return {};
        auto encoding = pdf::entry(font, "Encoding");
        if (!encoding) return {};
        if (auto name = pdf::asName(*encoding)) {
            if (*name == "Identity-H") {
                // Identity-H codes are two bytes each, so the glyph count is exact: 6 bytes are 3
                // glyphs.
                r.minBytes = r.maxBytes = 2;
            } else if (name->size() > 2 && name->compare(name->size() - 2, 2, "-H") == 0) {
                // For other horizontal CMaps the code length is not worked out. With 1 to 4 bytes
                // a code, 8 bytes may be anything from 2 to 8 glyphs, and show allows for both
                // ends.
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
        // The default width applies to glyphs that W does not list; without DW it is 1000, one em.
        widen(r, pdf::number(cid, "DW").value_or(1000) * 0.001);
        if (auto w = pdf::array(cid, "W")) {
            const std::vector<pdf::Object> list = pdf::elements(*w);
            if (list.size() > kMaxWidths) return {};
            std::size_t n = 0;
            // W mixes two forms, "first [w w ...]" and "first last w". In [1 [500 600] 10 20 700]
            // the 1 is passed over, the array gives 0.5 and 0.6, and the triple starting at 10
            // gives 0.7 and is stepped over as a whole.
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
        // If this returns, the failure counts as a font that cannot be bounded.
        base::passOnFaults();
        return {};
    }
}

namespace {

// One operand of a content stream, as far as the scan needs it.
struct Operand {
    enum class Kind : std::uint8_t { number, name, string, array, dictionary, other };
    Kind kind = Kind::other;
    double value = 0;
    std::string text;            // a name (decoded) or a string's bytes
    std::vector<Operand> items;  // an array's elements
    bool actualText = false;     // a dictionary with an /ActualText entry
};

std::optional<double> numberOf(const Operand& o) {
    if (o.kind != Operand::Kind::number) return std::nullopt;
    return o.value;
}
const std::string* nameOf(const Operand& o) { return o.kind == Operand::Kind::name ? &o.text : nullptr; }
const std::string* stringOf(const Operand& o) { return o.kind == Operand::Kind::string ? &o.text : nullptr; }

// Arrays and dictionaries nested deeper than this are not read.
constexpr int kMaxNesting = 32;
// Longer names and operators poppler cuts short.
constexpr std::size_t kMaxTokenBytes = 127;

// A content-stream reader that reads what poppler's reader reads, and gives
// up (`odd`) wherever the two could differ: numbers written in any unusual
// way, broken names, escapes, strings with carriage returns, brackets that do
// not match, inline images, braces.
class Lexer {
public:
    Lexer(const char* p, const char* end) : p_(p), end_(end) {}
    // Once set it stays set and next returns false with op empty, just as at the end of the data,
    // so callers must look at it before taking an empty op for the end.
    bool odd = false;

    // The next operand (true) or operator (false, in op); false with op empty
    // at the end or when odd.
    bool next(Operand& out, std::string& op) {
        op.clear();
        skipSpace();
        if (p_ >= end_ || odd) return false;
        return item(out, op, 0);
    }

private:
    static bool isSpace(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
    static bool isDelimiter(char c) {
        return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
               c == '/' || c == '%';
    }
    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // A comment is skipped up to its line end, which the next turn of the loop takes as white
    // space.
    void skipSpace() {
        while (p_ < end_) {
            if (isSpace(*p_)) {
                ++p_;
            } else if (*p_ == '%') {
                while (p_ < end_ && *p_ != '\n' && *p_ != '\r') ++p_;
            } else {
                break;
            }
        }
    }
    // The view points into the scanned data and may be empty, when a delimiter or white space
    // follows at once.
    std::string_view regular() {
        const char* start = p_;
        while (p_ < end_ && !isSpace(*p_) && !isDelimiter(*p_)) ++p_;
        return {start, static_cast<std::size_t>(p_ - start)};
    }
    bool fail() {
        odd = true;
        return false;
    }
    // One item; at depth 0 an operator may come instead of an operand.
    bool item(Operand& out, std::string& op, int depth) {
        // Clears what the last operand left behind, since literal and hex append to out.text. The
        // caller has already skipped white space and made sure a byte is left.
        out = Operand();
        // Bounds the recursion through arrays and dictionaries, so nested brackets in the data
        // cannot exhaust the stack.
        if (depth > kMaxNesting) return fail();
        const char c = *p_;
        if (c == '/') {
            ++p_;
            std::string_view raw = regular();
            std::string name;
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '#') {
                    // Both hex digits must be there: "A#42" decodes to "AB", while "A#4" fails.
                    if (i + 2 >= raw.size()) return fail();
                    const int h = hexValue(raw[i + 1]), l = hexValue(raw[i + 2]);
                    if (h < 0 || l < 0 || (h == 0 && l == 0)) return fail();
                    name += static_cast<char>(h * 16 + l);
                    i += 2;
                } else {
                    name += raw[i];
                }
            }
            // The limit is on the name as written, with its escapes, not on the decoded text.
            if (raw.size() > kMaxTokenBytes) return fail();
            out.kind = Operand::Kind::name;
            out.text = std::move(name);
            return true;
        }
        if (c == '(') return literal(out);
        if (c == '<') {
            if (p_ + 1 < end_ && p_[1] == '<') return dictionary(out, depth);
            return hex(out);
        }
        if (c == '[') {
            ++p_;
            out.kind = Operand::Kind::array;
            std::string inner;
            for (;;) {
                skipSpace();
                if (p_ >= end_) return fail();
                if (*p_ == ']') {
                    ++p_;
                    return true;
                }
                Operand element;
                // Below depth 0 a bare word fails instead of coming back as an operator, so false
                // here means failure and inner is never filled.
                if (!item(element, inner, depth + 1)) return fail();
                if (out.items.size() < (1u << 20)) out.items.push_back(std::move(element));
            }
        }
        if (isDelimiter(c)) return fail();  // ) > ] { }
        std::string_view word = regular();
        if (word.empty()) return fail();
        const char first = word[0];
        // Takes "-.5" and "12.", but turns down "1e5", "--5", "1.2.3" and a lone sign or point.
        if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.') {
            // Digits with at most one point, after at most one sign.
            std::size_t i = (first == '+' || first == '-') ? 1 : 0;
            bool digits = false, point = false;
            for (; i < word.size(); ++i) {
                if (word[i] >= '0' && word[i] <= '9') {
                    digits = true;
                } else if (word[i] == '.' && !point) {
                    point = true;
                } else {
                    return fail();
                }
            }
            if (!digits || word.size() > 64) return fail();
            out.kind = Operand::Kind::number;
            // strtod needs a terminated string, which a view into the data is not, hence the copy.
            out.value = std::strtod(std::string(word).c_str(), nullptr);
            return true;
        }
        // Returned with kind other, so it still takes up a place among the operands and the
        // positions counted from the end stay right.
        if (word == "true" || word == "false" || word == "null") return true;  // an operand of no use here
        if (depth > 0 || word.size() > kMaxTokenBytes) return fail();
        op.assign(word);
        return false;
    }
    // Nested parentheses are part of the string and only the matching one ends it: "(a(b)c)" gives
    // "a(b)c".
    bool literal(Operand& out) {
        ++p_;
        out.kind = Operand::Kind::string;
        int open = 1;
        while (p_ < end_) {
            char c = *p_++;
            if (c == '\r') return fail();
            if (c == '(') {
                ++open;
            } else if (c == ')') {
                if (--open == 0) return true;
            } else if (c == '\\') {
                if (p_ >= end_) return fail();
                const char e = *p_++;
                if (e == 'n' || e == 'r' || e == 't' || e == 'b' || e == 'f' || e == '(' || e == ')' || e == '\\') {
                    // Escaped parentheses are replaced here, after the nesting test above, so they
                    // do not change the count.
                    c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == 'b' ? '\b' : e == 'f' ? '\f' : e;
                } else if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    // Reads at most three octal digits in all: \101 is (1*8 + 0)*8 + 1 = 65, the
                    // letter A. Values above 255 keep their low byte.
                    for (int k = 0; k < 2 && p_ < end_ && *p_ >= '0' && *p_ <= '7'; ++k) v = v * 8 + (*p_++ - '0');
                    c = static_cast<char>(v & 0xff);
                } else if (e == '\n') {
                    // A backslash before a line end joins the lines and adds nothing to the
                    // string.
                    continue;
                } else {
                    return fail();
                }
            }
            out.text += c;
        }
        return fail();
    }
    bool hex(Operand& out) {
        ++p_;
        out.kind = Operand::Kind::string;
        int high = -1;
        while (p_ < end_) {
            const char c = *p_++;
            if (c == '>') {
                // A missing last digit counts as 0: "<414>" gives the bytes 0x41 and 0x40.
                if (high >= 0) out.text += static_cast<char>(high * 16);
                return true;
            }
            if (isSpace(c)) continue;
            const int v = hexValue(c);
            if (v < 0) return fail();
            if (high < 0) {
                high = v;
            } else {
                out.text += static_cast<char>(high * 16 + v);
                high = -1;
            }
        }
        return fail();
    }
    // Checks the structure but keeps just one fact, whether this level has an ActualText key. Keys
    // of a nested dictionary set the flag on their own operand, which is dropped.
    bool dictionary(Operand& out, int depth) {
        p_ += 2;
        out.kind = Operand::Kind::dictionary;
        std::string inner;
        bool key = true;
        for (;;) {
            skipSpace();
            if (p_ >= end_) return fail();
            if (*p_ == '>') {
                // key is true only between complete pairs, so a key without a value fails.
                if (p_ + 1 >= end_ || p_[1] != '>' || !key) return fail();
                p_ += 2;
                return true;
            }
            Operand element;
            if (!item(element, inner, depth + 1)) return fail();
            if (key) {
                if (element.kind != Operand::Kind::name) return fail();
                if (element.text == "ActualText") out.actualText = true;
            }
            key = !key;
        }
    }

    const char* p_;
    const char* end_;
};

// The part of the graphics state the scan follows (saved by q, restored by Q,
// as poppler restores it: the text matrix included, the text position not).
struct State {
    Matrix ctm;
    Matrix text;
    // Points into the font memo or at Scan::unusable_, so a memo entry must not move or go away
    // while a scan runs.
    const FontReach* font = nullptr;  // null: no font set yet
    // Tells a font that was set but could not be used, which stays true, from no Tf seen yet.
    // showOnNextLine treats the two differently.
    bool fontSet = false;
    double size = 0, charSpace = 0, wordSpace = 0, scale = 1, leading = 0, rise = 0;
};

// One entry for each open BMC or BDC, plain ones included, so that an EMC closes the span it
// belongs to.
struct Span {
    bool actual = false;  // holds a replacement text
};

// Good for one page: the boxes, the budgets and the unknown flag are never reset. Positions are
// held after the text matrix but before the CTM, which is applied only when a box is recorded.
class Scan {
public:
    // The text position starts at the origin, as poppler's does.
    explicit Scan(FontMemo& fonts) : fonts_(fonts) { cur_.add(0, 0); }

    std::optional<std::vector<Rect>> page(const pdf::Object& page);

private:
    void run(const std::string& op);
    // The last n operands, as numbers; none with fewer or another type.
    bool numbers(std::size_t n, double* out) const {
        if (operands_.size() < n) return false;
        // Counts from the end, so surplus operands in front are ignored. On false, out may be
        // partly written and must not be used.
        const std::size_t first = operands_.size() - n;
        for (std::size_t i = 0; i < n; ++i) {
            auto v = numberOf(operands_[first + i]);
            if (!v) return false;
            out[i] = *v;
        }
        return true;
    }
    // Starts a line at (x, y) in text space and shrinks the position back to a single point,
    // dropping the uncertainty built up by earlier strings. With the text matrix 2 0 0 2 100 700,
    // moving to (10, 5) puts it at (120, 710).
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
        // A mirroring matrix swaps the ends, hence min and max: with a = -1 the range 2..3 moves
        // x0 by -3 and x1 by -2.
        const Matrix& m = state_.text;
        const double ax = m.a * t0, ay = m.b * t0, bx = m.a * t1, by = m.b * t1;
        cur_.x0 += std::min(ax, bx);
        cur_.x1 += std::max(ax, bx);
        cur_.y0 += std::min(ay, by);
        cur_.y1 += std::max(ay, by);
    }
    // Length on the page of an upright vector one font size long, taken through the text matrix
    // and then the CTM. Offsets are left out because they do not change a length.
    double transformedSize() const {
        const double x = state_.text.c * state_.size, y = state_.text.d * state_.size;
        const double dx = state_.ctm.a * x + state_.ctm.c * y, dy = state_.ctm.b * x + state_.ctm.d * y;
        return std::hypot(dx, dy);
    }
    // Called after the CTM, the text matrix or the font size changes, or a state is restored, so
    // the largest size met since the last Tf is remembered.
    void noteSize() { sizeSinceFont_ = std::max(sizeSinceFont_, transformedSize()); }
    // Boxes are first built along the baseline only, and this margin makes room for glyph height
    // and depth. A size of 12 gives 2*12 + 1.5 = 25.5 on every side.
    double pad() const { return 2 * std::max(sizeSinceFont_, transformedSize()) + 1.5; }
    void show(std::string_view bytes);
    // ' and ": to the next line, then the string shown; without a font, a
    // string that shows something cannot be placed.
    void showOnNextLine(std::string_view bytes) {
        if (!state_.fontSet) {
            if (!bytes.empty()) unknown_ = true;
            return;
        }
        moveTo(lineX_, lineY_ - state_.leading);
        show(bytes);
    }
    void showArray(const Operand& array);
    void addBox(Box b);
    // A box grown by p on every side.
    void addPadded(Box b, double p) {
        b.x0 -= p;
        b.y0 -= p;
        b.x1 += p;
        b.y1 += p;
        addBox(b);
    }
    void beginSpan(bool actual);
    void endSpan();
    void setFont(const std::string& name);
    void form(const pdf::Object& stream);
    void parse(const std::string& data);
    std::optional<pdf::Object> lookup(std::string_view category, std::string_view name,
                                      bool (*accept)(const pdf::Object&)) const {
        // The innermost form's resources come first. A level without resources, or with an entry
        // of the wrong type, is passed over in favour of the next one out.
        for (auto it = resources_.rbegin(); it != resources_.rend(); ++it) {
            if (!it->has_value()) continue;
            auto found = pdf::resource(**it, category, name);
            if (found && accept(*found)) return found;
        }
        return std::nullopt;
    }
    // The stream and byte budgets are shared by the page and the forms it draws, and a form drawn
    // twice is charged twice. Both callers give up the page when this fails.
    bool take(const pdf::Object& stream, std::string& out) {
        if (++streams_ > kMaxStreams || bytes_ >= kMaxBytes) return false;
        auto data = pdf::streamData(stream, kMaxBytes - bytes_);
        if (!data) return false;
        bytes_ += data->size();
        out = std::move(*data);
        return true;
    }

    FontMemo& fonts_;
    State state_;
    std::vector<State> saved_;
    // Q never pops below this index, so a form cannot use up states its caller saved.
    std::size_t savedBase_ = 0;  // states saved by the forms being drawn
    // Every place the text position may be. It is a point after moveTo and widens with each string
    // of uncertain length.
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
    // Identities of the forms now being drawn, used to catch a form that draws itself and to limit
    // the depth.
    std::vector<pdf::ObjectKey> path_;
    std::vector<Box> boxes_;
    std::vector<Operand> operands_;
    std::size_t bytes_ = 0, streams_ = 0, operators_ = 0;
    // Never cleared: once set, parse stops and page returns nullopt whatever boxes were found.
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
        // Tops and bottoms may differ by less than a quarter of the taller box, and the gap may be
        // up to its height. With both at y 700..725, a last box of x 100..200 takes in one that
        // starts at 225 or less and ends at 75 or more.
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
        // Halves the list, so 5 boxes become 3, with the odd one kept as it is. Neighbours here
        // are neighbours in drawing order.
        for (std::size_t i = 0; i < boxes_.size(); i += 2) {
            Box m = boxes_[i];
            if (i + 1 < boxes_.size()) m.add(boxes_[i + 1]);
            fewer.push_back(m);
        }
        boxes_ = std::move(fewer);
    }
}

void Scan::show(std::string_view bytes) {
    // An empty string draws nothing, so it is harmless even without a usable font.
    if (bytes.empty()) return;
    if (!state_.fontSet || state_.font == nullptr || !state_.font->usable) {
        unknown_ = true;
        return;
    }
    const FontReach& f = *state_.font;
    const std::size_t n = bytes.size();
    // Most and fewest glyphs the bytes can stand for: 5 bytes at 1 to 4 bytes a code are between 2
    // and 5 glyphs.
    const double nMax = std::ceil(static_cast<double>(n) / f.minBytes);
    const double nMin = std::ceil(static_cast<double>(n) / f.maxBytes);
    const double fs = state_.size, h = state_.scale;
    const bool space = bytes.find(' ') != std::string_view::npos;
    // Word spacing applies to some glyphs at most, so the range always includes 0 and takes in the
    // spacing only if a space byte occurs.
    const double w0 = std::min(0.0, space ? state_.wordSpace : 0.0), w1 = std::max(0.0, space ? state_.wordSpace : 0.0);
    // One glyph's advance and drawn extent, as ranges.
    double a0 = std::min(f.minWidth * fs, f.maxWidth * fs) + state_.charSpace + w0;
    double a1 = std::max(f.minWidth * fs, f.maxWidth * fs) + state_.charSpace + w1;
    a0 *= h;
    a1 *= h;
    // A negative horizontal scale turns the range round.
    if (a0 > a1) std::swap(a0, a1);
    double g0 = std::min(f.minWidth * fs, f.maxWidth * fs) * h, g1 = std::max(f.minWidth * fs, f.maxWidth * fs) * h;
    if (g0 > g1) std::swap(g0, g1);
    // The last glyph starts after one advance fewer than there are glyphs, and its own width is
    // added without spacing. Three glyphs with widths and advances of 5..6 give t0 = 0 and t1 =
    // 2*6 + 6 = 18. The zeros keep the string's start inside when advances are negative.
    const double last = std::max(0.0, nMax - 1);
    const double t0 = std::min(0.0, last * a0) + std::min(0.0, g0);
    const double t1 = std::max(0.0, last * a1) + std::max(0.0, g1);

    const Matrix& m = state_.text;
    // Rise shifts what is drawn but not the text position, so it goes into drawn and not into
    // cur_.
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
    addPadded(mapped(drawn, state_.ctm), p);

    // The position moves by a full advance for every glyph. With 2 to 5 glyphs of 5..6 each it
    // moves between 10 and 30; taking min and max over both counts also holds for negative
    // advances.
    shiftRange(std::min(nMin * a0, nMax * a0), std::max(nMin * a1, nMax * a1));
    if (!cur_.finite()) unknown_ = true;
}

void Scan::showArray(const Operand& array) {
    for (const Operand& element : array.items) {
        if (unknown_) return;
        if (auto bytes = stringOf(element)) {
            show(*bytes);
        } else if (auto v = numberOf(element)) {
            // Numbers are thousandths of an em and are subtracted: -250 at size 12 moves the
            // position forward by 3. The amount is exact, so the position's box shifts without
            // widening.
            const double t = -*v * 0.001 * state_.size * state_.scale;
            shiftRange(t, t);
        }
    }
}

void Scan::beginSpan(bool actual) {
    if (spans_.size() >= kMaxSpans) {
        unknown_ = true;
        return;
    }
    spans_.push_back({actual});
    // Only the outermost replacement span starts a new hull; nested ones add to the same one. The
    // counter is untouched for plain spans.
    if (actual && actualOpen_++ == 0) {
        actualHull_ = Box();
        actualPad_ = 0;
    }
}

void Scan::endSpan() {
    // An EMC with nothing open is ignored.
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
        addPadded(mapped(actualHull_, state_.ctm), p);
    }
    // An inner span leaves the hull in place, as the outer span still needs what was drawn so far.
    if (actualOpen_ == 0) actualHull_ = Box();
}

void Scan::setFont(const std::string& name) {
    // Marked as set but unusable before the lookup, so a font that is not found makes the next
    // non-empty string unknown instead of being measured with the previous font.
    state_.fontSet = true;
    state_.font = &unusable_;
    auto font = lookup("Font", name, isDict);
    if (!font) return;
    const pdf::ObjectKey key = pdf::identity(*font);
    // Each font is reduced once per memo and found again by its identity, also on later pages if
    // the caller passes the same memo.
    auto it = fonts_.find(key);
    if (it == fonts_.end()) it = fonts_.emplace(key, fontReach(*font)).first;
    state_.font = &it->second;
}

void Scan::form(const pdf::Object& stream) {
    // XObjects of other kinds, such as images, are passed over without making the reach unknown.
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
    // Kept for the return, since a form may draw further forms that each raise the base.
    const std::size_t outerBase = savedBase_;
    savedBase_ = saved_.size();
    std::vector<double> matrix = pdf::numbers(pdf::entry(stream, "Matrix").value_or(pdf::Object()));
    if (matrix.size() >= 6) {
        // The form's matrix acts first and then the CTM in force at the Do.
        state_.ctm = Matrix{matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]}.times(state_.ctm);
        noteSize();
    }
    // Pushed even when the form has no resources, so the pop below always matches; lookup skips
    // the empty level.
    resources_.push_back(pdf::dictionary(stream, "Resources"));
    path_.push_back(key);
    // Set aside so that the form's first operator does not see operands left from the caller.
    std::vector<Operand> outer = std::move(operands_);
    operands_.clear();
    parse(data);
    operands_ = std::move(outer);
    path_.pop_back();
    resources_.pop_back();
    // Drops states the form saved with q and never restored. Q cannot go below the base, so the
    // state saved on entry is now the last one.
    saved_.resize(savedBase_);
    savedBase_ = outerBase;
    state_ = saved_.back();
    saved_.pop_back();
    noteSize();
}

// Operands are not cleared on entry, which lets an operator at the start of one page stream use
// operands from the end of the one before.
void Scan::parse(const std::string& data) {
    Lexer lexer(data.data(), data.data() + data.size());
    Operand operand;
    std::string op;
    while (!unknown_) {
        if (lexer.next(operand, op)) {
            // Operands beyond the bound are dropped, as poppler drops them.
            if (operands_.size() < kMaxOperands) operands_.push_back(std::move(operand));
            continue;
        }
        if (lexer.odd) {
            unknown_ = true;
            return;
        }
        if (op.empty()) return;
        // Counted over the whole page, forms included, which bounds the work when forms draw other
        // forms many times over.
        if (++operators_ > kMaxOperators) {
            unknown_ = true;
            return;
        }
        run(op);
        operands_.clear();
    }
}

// Applies one operator. Those that are not followed, or whose operands are missing or of the wrong
// type, leave the state as it is; those whose effect on text cannot be followed set unknown_.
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
                    const Operand& properties = operands_.back();
                    if (properties.kind == Operand::Kind::dictionary) {
                        actual = properties.actualText;
                    } else if (auto name = nameOf(properties)) {
                        auto dict = lookup("Properties", *name, isDict);
                        // A name that cannot be resolved may hold anything.
                        actual = !dict || pdf::has(*dict, "ActualText");
                    }
                }
                beginSpan(actual);
            } else if (op == "BMC") {
                beginSpan(false);
            } else if (op == "BI") {
                // The raw bytes of an inline image cannot be read as tokens, so nothing after it
                // could be relied on.
                unknown_ = true;
            }
            return;
        case 'E':
            if (op == "EMC") endSpan();
            return;
        case 'q':
            if (op == "q") {
                if (saved_.size() >= kMaxSaved) {
                    unknown_ = true;
                    return;
                }
                saved_.push_back(state_);
            }
            return;
        case 'Q':
            // An unmatched Q is ignored, as is one that would close a form's
            // own state.
            if (op == "Q" && saved_.size() > savedBase_) {
                // Brings back the text matrix as well, but lineX_, lineY_ and cur_ are not part of
                // the state and keep their values.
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
                if (auto name = nameOf(operands_.back())) {
                    // Such an entry would change the font and size without a Tf.
                    if (auto gs = lookup("ExtGState", *name, isDict); gs && pdf::has(*gs, "Font")) unknown_ = true;
                }
            }
            return;
        case 'D':
            if (op == "Do" && !operands_.empty()) {
                if (auto name = nameOf(operands_.back())) {
                    if (auto xobject = lookup("XObject", *name, isStreamObject)) form(*xobject);
                }
            }
            return;
        case 'T':
            if (op == "Tf") {
                if (operands_.size() >= 2) {
                    auto name = nameOf(operands_[operands_.size() - 2]);
                    auto size = numberOf(operands_.back());
                    if (name && size) {
                        state_.size = *size;
                        setFont(*name);
                        // The size record starts again here, so a large earlier font does not
                        // inflate the margin of the text that follows.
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
                    // "0 -14 TD" moves down by 14 and sets the leading to 14, so a following T*
                    // moves down by 14 again.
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
                    if (auto bytes = stringOf(operands_.back())) show(*bytes);
            } else if (op == "TJ") {
                if (!operands_.empty() && operands_.back().kind == Operand::Kind::array) showArray(operands_.back());
            }
            return;
        case '\'':
            if (op == "'" && !operands_.empty()) {
                auto bytes = stringOf(operands_.back());
                if (bytes) showOnNextLine(*bytes);
            }
            return;
        case '"':
            if (op == "\"" && operands_.size() >= 3) {
                auto bytes = stringOf(operands_.back());
                auto w = numberOf(operands_[operands_.size() - 3]);
                auto c = numberOf(operands_[operands_.size() - 2]);
                // Both spacings and the string must be valid before anything is set, so a
                // malformed operator has no partial effect.
                if (!bytes || !w || !c) return;
                state_.wordSpace = *w;
                state_.charSpace = *c;
                showOnNextLine(*bytes);
            }
            return;
        default:
            return;
    }
}

// An empty list means no text was found, while nullopt means the reach is not known; callers must
// keep the two apart.
std::optional<std::vector<Rect>> Scan::page(const pdf::Object& page) {
    // Annotation looks may add text of their own.
    for (const pdf::Object& annotation : pdf::dictionaries(page, "Annots"))
        if (pdf::has(annotation, "AP")) return std::nullopt;
    resources_.push_back(pdf::inherited(page, "Resources", isDict, pdf::kMaxParentChain));
    // The page's streams are read one after another, operands carrying over
    // (a token cut by a stream's end makes the reach unknown).
    std::vector<pdf::Object> streams;
    if (auto contents = pdf::entry(page, "Contents")) {
        if (pdf::isStream(*contents)) {
            streams.push_back(*contents);
        } else if (pdf::isArray(*contents)) {
            streams = pdf::elements(*contents);
        } else if (!pdf::isNull(*contents)) {
            return std::nullopt;
        }
    }
    for (const pdf::Object& s : streams) {
        std::string data;
        // An array element that is not a stream, or a spent budget, gives up the whole page.
        if (!pdf::isStream(s) || !take(s, data)) return std::nullopt;
        parse(data);
        if (unknown_) return std::nullopt;
    }
    // A replacement text still open at the end is never given out by
    // poppler: its glyphs' own boxes are enough.
    if (unknown_) return std::nullopt;
    std::vector<Rect> out;
    out.reserve(boxes_.size());
    // Converts from corner pairs to origin, width and height.
    for (const Box& b : boxes_) out.push_back({b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0});
    return out;
}

}  // namespace

std::optional<std::vector<Rect>> pageReach(const pdf::Object& page, FontMemo* fonts) {
    try {
        // Declared before scan, which holds a reference to whichever memo it is given, so it
        // outlives the scan.
        FontMemo local;
        Scan scan(fonts ? *fonts : local);
        return scan.page(page);
    } catch (...) {
        base::passOnFaults();
        return std::nullopt;
    }
}

// Edges that merely touch count as reached: a box ending at x = 10 reaches a rectangle starting at
// 10 if they also meet in y. An empty list reaches nothing.
bool reaches(const std::vector<Rect>& boxes, const Rect& rect) {
    const double x0 = rect.minX(), x1 = rect.maxX(), y0 = rect.minY(), y1 = rect.maxY();
    for (const Rect& b : boxes)
        if (b.minX() <= x1 && b.maxX() >= x0 && b.minY() <= y1 && b.maxY() >= y0) return true;
    return false;
}

}  // namespace plenwick::textreach
