#include "platform/text/TextEngine.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/Unicode.h"

namespace plenwick::platform {
namespace {

// The three faces, loaded by file so that no desktop alias decides them.
constexpr const char* kFontFolder = "/usr/share/fonts/opentype/urw-base35/";
constexpr const char* kFaceFiles[] = {"NimbusSans-Regular.otf", "NimbusSans-Bold.otf", "NimbusSans-Italic.otf"};
constexpr const char* kFamily = "Nimbus Sans";
enum Face { regularFace = 0, boldFace = 1, italicFace = 2 };
constexpr int kFaceCount = 3;

// The line model: every line is exactly one size high and its baseline lies
// 0.770 x size below its top, whatever the fonts' own ascent and descent.
constexpr double kLinePitch = 1.0;
constexpr double kBaselineDrop = 0.770;
constexpr double kMinimumHeight = 1.25;  // x size, the least height of any text
constexpr double kFrameGrowth = 4;       // a drawn frame reaches this far below its rectangle
constexpr double kMinimumWrapWidth = 10;
constexpr int kTabInterval = 28;           // points between tab stops

// Bounds that keep hostile sizes and texts from overflowing pango's 32-bit
// units or running for ever.
constexpr double kMaximumSize = 1000;
constexpr double kMaximumWrapWidth = kWidestWrap;
constexpr size_t kMaximumTextBytes = 100000;
constexpr double kMaximumLineUnits = 1.0e6;  // points; measured larger texts are scaled
constexpr double kWidthSize = 200;           // one-line widths are measured at this size

// Kerning and ligatures off: widths are the plain sums of the advance widths.
constexpr const char* kFontFeatures = "kern=0,liga=0,clig=0";

std::string facePath(int face) { return std::string(kFontFolder) + kFaceFiles[face]; }

double toPoints(int units) { return static_cast<double>(units) / PANGO_SCALE; }

// Rounds up to a whole point, forgiving the last bits of pango's fixed-point sums.
double roundUp(double value) { return std::ceil(value - 1e-6); }

// ---------------------------------------------------------------------------
// The font configuration, made once per process and shared (read-only) by the
// font maps of all threads.

struct SharedFonts {
    std::mutex mutex;
    FcConfig* config = nullptr;  // never released
};

SharedFonts& sharedFonts() {
    static SharedFonts* shared = new SharedFonts();  // outlives every thread's font map
    return *shared;
}

// The selection rules for the configuration with the installed fonts: every
// other copy of the family is refused, so that only our three files answer to it.
std::string selectionRules() {
    std::string rules =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<fontconfig><selectfont><acceptfont>";
    for (int face = 0; face < kFaceCount; ++face) rules += "<glob>" + facePath(face) + "</glob>";
    rules += "</acceptfont><rejectfont><glob>*NimbusSans-*</glob></rejectfont></selectfont></fontconfig>\n";
    return rules;
}

void addFaces(FcConfig* config) {
    for (int face = 0; face < kFaceCount; ++face) {
        const std::string path = facePath(face);
        if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) {
            FcConfigDestroy(config);
            throw std::runtime_error("cannot load the font file " + path);
        }
    }
}

// withInstalledFonts: the system's configuration and fonts besides ours, so
// that characters our faces lack can fall back to another font.
FcConfig* makeConfig(bool withInstalledFonts) {
    FcConfig* config = nullptr;
    if (withInstalledFonts) {
        config = FcInitLoadConfig();
        if (!config) return nullptr;
        const std::string rules = selectionRules();
        if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rules.c_str()), FcFalse) ||
            !FcConfigBuildFonts(config)) {
            FcConfigDestroy(config);
            return nullptr;
        }
    } else {
        config = FcConfigCreate();
        if (!config) throw std::runtime_error("cannot create a font configuration");
    }
    addFaces(config);
    return config;
}

// ---------------------------------------------------------------------------
// One font map and context per thread: pango's objects are not thread-safe.

class ThreadFonts {
public:
    explicit ThreadFonts(FcConfig* config) {
        map_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (!map_) throw std::runtime_error("cannot create a pango font map for FreeType fonts");
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map_), config);
        context_ = pango_font_map_create_context(map_);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context_, options);
        cairo_font_options_destroy(options);
        pango_cairo_context_set_resolution(context_, 72);
        pango_context_set_round_glyph_positions(context_, FALSE);
        pango_context_set_base_dir(context_, PANGO_DIRECTION_LTR);
        for (int face = 0; face < kFaceCount; ++face) {
            faces_[face] = pango_font_description_new();
            pango_font_description_set_family_static(faces_[face], kFamily);
            pango_font_description_set_weight(faces_[face], face == boldFace ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
            pango_font_description_set_style(faces_[face], face == italicFace ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
            pango_font_description_set_stretch(faces_[face], PANGO_STRETCH_NORMAL);
        }
        tabs_ = pango_tab_array_new_with_positions(1, FALSE, PANGO_TAB_LEFT, kTabInterval * PANGO_SCALE);
        attributes_ = pango_attr_list_new();
        pango_attr_list_insert(attributes_, pango_attr_font_features_new(kFontFeatures));
        // A word broken between characters gets no hyphen.
        pango_attr_list_insert(attributes_, pango_attr_insert_hyphens_new(FALSE));
    }
    ~ThreadFonts() {
        pango_attr_list_unref(attributes_);
        pango_tab_array_free(tabs_);
        for (PangoFontDescription* face : faces_) pango_font_description_free(face);
        g_object_unref(context_);
        g_object_unref(map_);
    }
    ThreadFonts(const ThreadFonts&) = delete;
    ThreadFonts& operator=(const ThreadFonts&) = delete;

    // A fresh layout of `text` (valid UTF-8) in the face at the size;
    // wrapped at wrapWidth points when it is positive, else one line per
    // paragraph. `scale`: how much larger than the text's own size it is laid
    // out (tab stops grow with it). charWrap: wrapped at any character.
    PangoLayout* layout(const std::string& text, int face, double size, double wrapWidth, double scale = 1,
                        bool charWrap = false) {
        PangoLayout* layout = pango_layout_new(context_);
        pango_layout_set_auto_dir(layout, FALSE);
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        pango_font_description_set_absolute_size(faces_[face], size * PANGO_SCALE);
        pango_layout_set_font_description(layout, faces_[face]);
        pango_layout_set_attributes(layout, attributes_);
        if (scale == 1) {
            pango_layout_set_tabs(layout, tabs_);
        } else {
            PangoTabArray* tabs = pango_tab_array_new_with_positions(
                1, FALSE, PANGO_TAB_LEFT, static_cast<int>(std::min(kTabInterval * scale * PANGO_SCALE, 1.0e9)));
            pango_layout_set_tabs(layout, tabs);
            pango_tab_array_free(tabs);
        }
        if (wrapWidth > 0) {
            pango_layout_set_width(layout, static_cast<int>(std::lround(wrapWidth * PANGO_SCALE)));
            pango_layout_set_wrap(layout, charWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        }
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        return layout;
    }

    // The file behind the face, for checking that the configuration chose ours.
    std::string fileOf(int face) {
        pango_font_description_set_absolute_size(faces_[face], 10 * PANGO_SCALE);
        PangoFont* font = pango_font_map_load_font(map_, context_, faces_[face]);
        std::string file;
        if (font && PANGO_IS_FC_FONT(font)) {
            FcChar8* name = nullptr;
            if (FcPatternGetString(pango_fc_font_get_pattern(PANGO_FC_FONT(font)), FC_FILE, 0, &name) == FcResultMatch)
                file = reinterpret_cast<const char*>(name);
        }
        if (font) g_object_unref(font);
        return file;
    }

private:
    PangoFontMap* map_ = nullptr;
    PangoContext* context_ = nullptr;
    PangoFontDescription* faces_[kFaceCount] = {};
    PangoAttrList* attributes_ = nullptr;
    PangoTabArray* tabs_ = nullptr;
};

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

double lineWidth(PangoLayoutLine* line) {
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    return toPoints(logical.width);
}

// Advance-width sums of a reference text in the faces, from the font's metrics
// (units per em 1000): "Hamburgefonts" regular and italic 6.836 em, bold 7.389 em.
constexpr const char* kReference = "Hamburgefonts";
constexpr double kReferenceEm[kFaceCount] = {6.836, 7.389, 6.836};

bool facesAreOurs(FcConfig* config) {
    ThreadFonts fonts(config);
    for (int face = 0; face < kFaceCount; ++face) {
        if (fonts.fileOf(face) != facePath(face)) return false;
        LayoutPtr layout(fonts.layout(kReference, face, 100, 0));
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        if (std::abs(toPoints(logical.width) - kReferenceEm[face] * 100) > 0.05) return false;
    }
    return true;
}

}  // namespace

void requireFaceFiles(std::string_view folder) {
    for (const char* file : kFaceFiles) {
        const std::string path = std::string(folder) + file;
        if (access(path.c_str(), R_OK) != 0)
            throw std::runtime_error("the font file " + path + " is missing or unreadable (install fonts-urw-base35)");
    }
}

namespace {

FcConfig* loadedConfig() {
    SharedFonts& shared = sharedFonts();
    std::lock_guard lock(shared.mutex);
    if (shared.config) return shared.config;
    requireFaceFiles(kFontFolder);
    // Prefer a configuration with the installed fonts for fallback, but only
    // when our faces answer for the family in it; otherwise ours alone.
    if (FcConfig* config = makeConfig(true)) {
        if (facesAreOurs(config)) {
            shared.config = config;
            return config;
        }
        FcConfigDestroy(config);
    }
    FcConfig* config = makeConfig(false);
    if (!facesAreOurs(config)) {
        FcConfigDestroy(config);
        throw std::runtime_error("the font files in " + std::string(kFontFolder) +
                                 " do not have the expected advance widths");
    }
    shared.config = config;
    return config;
}

ThreadFonts& threadFonts() {
    thread_local ThreadFonts fonts(loadedConfig());
    return fonts;
}

// ---------------------------------------------------------------------------
// Texts

bool isLineBreak(gunichar c) {
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Whether valid UTF-8 may hold a character cleanText drops or changes, by its
// bytes: a control below 0x20 other than tab, LF and CR, DEL, C2 xx
// (U+0080-U+00BF: the C1 controls among them), U+200B-U+200D (E2 80 8B-8D),
// U+202A-U+202E (E2 80 AA-AE), U+2060 (E2 81 A0), U+2066-U+2069
// (E2 81 A6-A9), U+FEFF (EF BB BF). Most texts have none and go unchanged.
bool mayHaveHidden(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F || b == 0xC2) return true;
        if (i + 2 >= s.size()) continue;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        const auto b2 = static_cast<unsigned char>(s[i + 2]);
        if (b == 0xE2 && b1 == 0x80 && ((b2 >= 0x8B && b2 <= 0x8D) || (b2 >= 0xAA && b2 <= 0xAE))) return true;
        if (b == 0xE2 && b1 == 0x81 && (b2 == 0xA0 || (b2 >= 0xA6 && b2 <= 0xA9))) return true;
        if (b == 0xEF && b1 == 0xBB && b2 == 0xBF) return true;
    }
    return false;
}

// Valid UTF-8, bounded in length; the line breaks pango does not know
// (vertical tab, form feed, next line) become line separators; other control
// characters, the bidirectional controls and the zero-width characters are
// dropped by the shared rule (base/Unicode.h's withoutHidden, the one the
// window's rows show text by): pango would draw controls as boxes, and would
// reverse or hide text the window shows plainly. Every text of our own pages
// is measured and drawn through here.
std::string cleanText(std::string_view text) {
    if (text.size() > kMaximumTextBytes) {
        size_t cut = kMaximumTextBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut);
    }
    std::string result(text);
    std::replace(result.begin(), result.end(), '\0', '\x01');  // g_utf8_validate stops at NUL
    if (!g_utf8_validate(result.data(), static_cast<gssize>(result.size()), nullptr)) {
        gchar* valid = g_utf8_make_valid(result.data(), static_cast<gssize>(result.size()));
        result = valid;
        g_free(valid);
    }
    if (!mayHaveHidden(result)) return result;
    std::string lines;
    lines.reserve(result.size() + 16);
    for (const char* p = result.c_str(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (c == 0x0B || c == 0x0C || c == 0x85)
            lines += "\u2028";
        else
            lines.append(p, g_utf8_next_char(p) - p);
    }
    return base::unicode::withoutHidden(lines);
}

// Pango's word wrapping takes time growing with the square of the length of
// a run it must break between characters (a 100,000-character word takes
// minutes), while breaking at any character is linear. A text with a run of
// more code points than this without white space is wrapped at characters:
// its long runs break exactly as before, only its words may now break too.
// Real text never has such a run.
constexpr std::size_t kLongestRun = 256;

bool hasLongRun(const std::string& text) {
    std::size_t run = 0;
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        run = g_unichar_isspace(g_utf8_get_char(p)) ? 0 : run + 1;
        if (run > kLongestRun) return true;
    }
    return false;
}

bool usableSize(double size) { return std::isfinite(size) && size > 0; }
double boundedSize(double size) { return std::min(size, kMaximumSize); }

// One laid-out line: its pango line, its whole width and its width without
// the white space that hangs at its end.
struct Line {
    PangoLayoutLine* line;
    double width;
    double visibleWidth;
};

std::vector<Line> linesOf(PangoLayout* layout) {
    const char* text = pango_layout_get_text(layout);
    std::vector<Line> lines;
    for (GSList* item = pango_layout_get_lines_readonly(layout); item; item = item->next) {
        auto* line = static_cast<PangoLayoutLine*>(item->data);
        const int start = line->start_index;
        const int end = start + line->length;
        int hanging = end;
        while (hanging > start) {
            const char* previous = g_utf8_find_prev_char(text + start, text + hanging);
            if (!previous || !g_unichar_isspace(g_utf8_get_char(previous))) break;
            hanging = static_cast<int>(previous - text);
        }
        const double width = lineWidth(line);
        double trailing = 0;
        if (hanging < end) {
            int* ranges = nullptr;
            int count = 0;
            pango_layout_line_get_x_ranges(line, hanging, end, &ranges, &count);
            for (int i = 0; i < count; ++i) trailing += toPoints(ranges[2 * i + 1] - ranges[2 * i]);
            g_free(ranges);
        }
        lines.push_back({line, width, std::max(0.0, width - trailing)});
    }
    // A text that ends with a line break has no further, empty line.
    if (lines.size() > 1 && lines.back().line->length == 0) lines.pop_back();
    return lines;
}

}  // namespace

void ensureFontsLoaded() { loadedConfig(); }

double textWidth(std::string_view text, bool bold, double size) {
    return roundUp(typographicWidth(text, bold, size));
}

namespace {

// Measured texts are measured again by every build (each page's label, the
// index's rows, the titles): the answers are kept per thread, as the fonts
// are, and forgotten all at once beyond a bound.
//
// The answers live in an arena of their own. A build measures its pages'
// labels on the threads that parse the sources, while qpdf fills the heap's
// small blocks with the parsed objects: answers kept among them would hold
// those blocks' pages in memory long after the build freed the objects.
constexpr std::size_t kMaxKeptAnswers = 1u << 16;

template <class Key, class Value, class Less>
class Remembered {
public:
    // The kept answer to `probe` (a view of the key: no copy of the text is
    // made to look it up), else compute()'s, kept.
    template <class Probe, class Compute>
    Value operator()(const Probe& probe, Compute&& compute) {
        if (auto at = kept_.find(probe); at != kept_.end()) return at->second;
        Value value = compute();
        if (kept_.size() >= kMaxKeptAnswers) {
            kept_.clear();
            arena_.release();
        }
        kept_.emplace(Key(probe), value);
        return value;
    }

private:
    std::pmr::monotonic_buffer_resource arena_{std::size_t{64} << 10};
    std::pmr::map<Key, Value, Less> kept_{&arena_};
};

double measuredWidth(std::string_view text, bool bold, double size);
bool printableNow(std::string_view text);

// Width keys in the order of their text, weight and size; a key made of a
// view of the text is compared with a kept one without making a string.
struct WidthKeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        const std::string_view at = std::get<0>(a), bt = std::get<0>(b);
        if (at != bt) return at < bt;
        if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
        return std::get<2>(a) < std::get<2>(b);
    }
};

}  // namespace

double typographicWidth(std::string_view text, bool bold, double size) {
    if (text.empty() || !usableSize(size)) return 0;
    thread_local Remembered<std::tuple<std::pmr::string, bool, double>, double, WidthKeyLess> widths;
    return widths(std::tuple<std::string_view, bool, double>(text, bold, size),
                  [&] { return measuredWidth(text, bold, size); });
}

namespace {

double measuredWidth(std::string_view text, bool bold, double size) {
    // One line: line breaks take no room.
    std::string line;
    line.reserve(text.size());
    const std::string clean = cleanText(text);
    for (const char* p = clean.c_str(); *p; p = g_utf8_next_char(p)) {
        if (!isLineBreak(g_utf8_get_char(p))) line.append(p, g_utf8_next_char(p) - p);
    }
    if (line.empty()) return 0;
    size = boundedSize(size);
    // Widths scale with the size (no hinting), so one line is measured at one
    // large size and scaled: pango's fixed-point advances lose up to 1/1024
    // unit each, less in proportion at a large size, and the faces are made at
    // one size only. A very long line is measured smaller, keeping pango's sums
    // inside 32 bits.
    const double characters = static_cast<double>(g_utf8_strlen(line.c_str(), -1));
    const double measured = std::min(kWidthSize, kMaximumLineUnits / std::max(1.0, characters));
    LayoutPtr layout(threadFonts().layout(line, bold ? boldFace : regularFace, measured, 0, measured / size));
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return toPoints(logical.width) * (size / measured);
}

}  // namespace

double textHeight(std::string_view text, bool bold, double size, double width) {
    if (!usableSize(size)) return 0;
    size = boundedSize(size);
    const double least = roundUp(size * kMinimumHeight);
    if (text.empty()) return least;
    const double wrap = std::clamp(std::isnan(width) ? 0.0 : width, kMinimumWrapWidth, kMaximumWrapWidth);
    const std::string clean = cleanText(text);
    LayoutPtr layout(threadFonts().layout(clean, bold ? boldFace : regularFace, size, wrap, 1, hasLongRun(clean)));
    const double lines = static_cast<double>(linesOf(layout.get()).size());
    return std::max(roundUp(lines * size * kLinePitch), least);
}

bool printable(std::string_view text) {
    if (text.empty()) return true;
    thread_local Remembered<std::pmr::string, bool, std::less<>> answers;
    return answers(text, [&] { return printableNow(text); });
}

namespace {

bool printableNow(std::string_view text) {
    LayoutPtr layout(threadFonts().layout(cleanText(text), regularFace, 12, 0));
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    bool all = true;
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (!run) continue;
        for (int i = 0; i < run->glyphs->num_glyphs && all; ++i)
            all = (run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0;
    } while (all && pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    return all;
}

}  // namespace

Point drawText(std::string_view text, bool bold, bool italic, Color color, TextAlignment alignment, Rect rect,
               double size, const DrawingContext& context) {
    const Point topLeft{rect.minX(), rect.maxY()};
    ensureFontsLoaded();
    const double width = std::min(rect.maxX() - rect.minX(), kMaximumWrapWidth);
    const double pathHeight = rect.maxY() - rect.minY() + kFrameGrowth;
    if (text.empty() || !usableSize(size) || !(width > 0) || !(pathHeight > 0) || !context.cr) return topLeft;
    size = boundedSize(size);
    const int face = bold ? boldFace : italic ? italicFace : regularFace;
    const std::string clean = cleanText(text);
    LayoutPtr layout(threadFonts().layout(clean, face, size, width, 1, hasLongRun(clean)));
    const std::vector<Line> lines = linesOf(layout.get());

    cairo_t* cr = context.cr;
    cairo_path_t* callerPath = cairo_copy_path(cr);  // moving to each line would change it
    cairo_save(cr);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    Point end = topLeft;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Only lines that fit whole in the frame are drawn.
        if ((static_cast<double>(i) + 1) * size * kLinePitch > pathHeight + 1e-9) break;
        const Line& line = lines[i];
        double offset = 0;
        switch (alignment) {
            case TextAlignment::right: offset = width - line.visibleWidth; break;
            case TextAlignment::center: offset = (width - line.visibleWidth) / 2; break;
            case TextAlignment::left:
            case TextAlignment::justified:
            case TextAlignment::natural: offset = 0; break;
        }
        const double x = topLeft.x + offset;
        const double baseline = topLeft.y - (static_cast<double>(i) * kLinePitch + kBaselineDrop) * size;
        cairo_move_to(cr, x, context.pageHeight - baseline);
        pango_cairo_show_layout_line(cr, line.line);
        end = {x + line.visibleWidth, baseline};
    }
    cairo_restore(cr);
    cairo_new_path(cr);
    if (callerPath->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, callerPath);
    cairo_path_destroy(callerPath);
    return end;
}

}  // namespace plenwick::platform
