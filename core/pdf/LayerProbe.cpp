// The layer drawing probe: writes its two probe files, draws every page of
// each through FaithfulPDF::draw into a bundle (layers carried, as for any
// source), has the bundle's pages rasterised and reads which tests came out
// drawn. The result says what a conforming reader shows of our bundles.
#include "pdf/LayerProbe.h"

#include "base/Faults.h"
#include "pdf/marks/PopplerLock.h"

#include <cairo.h>
#include <glib.h>
#include <poppler.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "pdf/FaithfulPDF.h"
#include "platform/writer/BundleWriter.h"

namespace plenwick {

namespace layerprobe {

namespace {

using Place = LayerDrawing::Place;
using Kind = LayerDrawing::Kind;
using Reading = LayerDrawing::Reading;

// The candidates measure() tries against the cells; a reading missing from this list could never
// enter a fit.
constexpr Reading kReadings[] = {Reading::meant, Reading::anyOn, Reading::asLayer, Reading::always, Reading::never};

// Fills cell x / 8 of the page, so square(32) inks cell 4. No colour is set, which leaves the fill
// at PDF's initial black.
std::string square(int x) { return std::to_string(x) + " 0 8 8 re f\n"; }

// The probe file as text, object by object.
class ProbeWriter {
public:
    ProbeWriter() {
        // Objects 1 and 2 are held open for the catalog and page tree, which file() fills in once
        // the pages are known. The two groups must stay objects 3 and 4, since the targets and
        // file() refer to them by those numbers.
        objects_ = {"", "", "<</Type/OCG/Name(On)>>", "<</Type/OCG/Name(Off)>>"};
    }

    // Answers the object's number, which is its index plus one: with four objects already there,
    // the first one added is 5.
    int object(std::string text) {
        objects_.push_back(std::move(text));
        return static_cast<int>(objects_.size());
    }
    // The length counts the content alone; the line break before endstream is not part of the
    // data.
    int appendStream(const std::string& entries, const std::string& content) {
        return object("<<" + entries + "/Length " + std::to_string(content.size()) + ">>stream\n" + content +
                      "\nendstream");
    }
    void appendPage(const std::string& content, const std::string& resources) {
        // The control square comes before the content under test, so a section left open or hidden
        // there cannot take it along.
        int stream = appendStream("", square(32) + content);
        pages_.push_back(object("<</Type/Page/Parent 2 0 R/MediaBox[0 0 40 8]/Resources<<" + resources +
                                ">>/Contents " + std::to_string(stream) + " 0 R>>"));
    }

    std::string file(bool allOffExcept) {
        // Both forms leave group 3 on and group 4 off; they differ only in whether that comes from
        // the base state or from the list of exceptions.
        std::string d = allOffExcept ? "/BaseState/OFF/ON[3 0 R]" : "/OFF[4 0 R]";
        objects_[0] = "<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[3 0 R 4 0 R]/D<<" + d + ">>>>>>";
        std::string kids;
        for (std::size_t i = 0; i < pages_.size(); ++i) kids += (i ? " " : "") + std::to_string(pages_[i]) + " 0 R";
        objects_[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages_.size()) + ">>";

        std::string text = "%PDF-1.7\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            // Taken before the object's text is appended, because the cross-reference entry must
            // point at the first byte of its "N 0 obj".
            offsets.push_back(text.size());
            text += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
        }
        std::size_t start = text.size();
        // One more than the objects written, as entry 0, the head of the free list, counts too.
        std::string size = std::to_string(objects_.size() + 1);
        text += "xref\n0 " + size + "\n0000000000 65535 f \n";
        for (std::size_t offset : offsets) {
            char entry[32];
            // Each entry must be exactly 20 bytes: ten digits, a space, five digits, a space, the
            // letter, a space and the line break.
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
            text += entry;
        }
        text += "trailer<</Size " + size + "/Root 1 0 R>>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
        return text;
    }

private:
    // Object n is at index n - 1.
    std::vector<std::string> objects_;
    std::vector<int> pages_;
};

// The text is either a reference to a group or a whole rule dictionary, which probeFile() turns
// into an object of its own.
struct Target {
    Kind kind;
    const char* text;
};

// Sixteen targets by six pages must equal kTestPages, and probeDocument() finds a page's target by
// its position here. The last two rules give both /OCGs and /VE with opposite outcomes, so their
// cells tell which of the two was followed.
constexpr Target kTargets[] = {
    {Kind::layer, "3 0 R"},
    {Kind::layer, "4 0 R"},
    {Kind::simpleRule, "<</Type/OCMD/OCGs 3 0 R>>"},
    {Kind::simpleRule, "<</Type/OCMD/OCGs 4 0 R>>"},
    {Kind::simpleRule, "<</Type/OCMD/OCGs[3 0 R]>>"},
    {Kind::simpleRule, "<</Type/OCMD/OCGs[4 0 R]>>"},
    {Kind::rule, "<</Type/OCMD/OCGs[4 0 R 3 0 R]/P/AllOn>>"},
    {Kind::rule, "<</Type/OCMD/OCGs[4 0 R 3 0 R]/P/AnyOff>>"},
    {Kind::rule, "<</Type/OCMD/OCGs[4 0 R 3 0 R]>>"},
    {Kind::rule, "<</Type/OCMD/OCGs[3 0 R]/P/AllOff>>"},
    {Kind::rule, "<</Type/OCMD/OCGs[4 0 R]/P/AllOff>>"},
    {Kind::rule, "<</Type/OCMD/OCGs[4 0 R]/P/AnyOff>>"},
    {Kind::rule, "<</Type/OCMD/VE[/Not 3 0 R]>>"},
    {Kind::rule, "<</Type/OCMD/VE[/Not 4 0 R]>>"},
    {Kind::rule, "<</Type/OCMD/OCGs[3 0 R]/VE[/Not 3 0 R]>>"},
    {Kind::rule, "<</Type/OCMD/OCGs[4 0 R]/VE[/Or 4 0 R 3 0 R]>>"},
};

// The place each of the six test pages of a target tests, in page order.
constexpr Place kTestPlaces[] = {Place::content,        Place::contentInBlock, Place::contentInBlock,
                                 Place::contentInBlock, Place::block,          Place::blockInBlock};

struct Unref {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};

struct Case {
    Place place;
    Kind kind;
    pdf::Object layer;  // the group or rule that the page's /Properties name K refers to
    bool drawn;         // cell 0 came out inked
};

// One measured probe document; `source` keeps the objects of the cases alive.
struct Probe {
    std::shared_ptr<FaithfulPDF> source;
    std::vector<Case> cases;
    // In the order probeFile() appends the quirk pages; measure() picks them by index.
    std::vector<Cells> quirks;
};

// Draws every page of the probe file into a bundle of 40 × 8 point pages,
// each placed as the renderer places a source page, and answers the bundle's
// bytes; absent when a page cannot be drawn or the bundle cannot be written.
std::optional<std::string> probeBundle(FaithfulPDF& source) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return std::nullopt;
    // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds
    // the real folder name.
    std::string folder = (base / "plenwick-probe-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return std::nullopt;
    std::string target = folder + "/probe.pdf";
    std::optional<std::string> bytes;
    try {
        platform::BundleWriter writer(target, {"Probe", "Plenwick", std::nullopt});
        bool drawn = true;
        // The first page that fails ends the loop, after its endPage(), and the bundle is then
        // neither finished nor read.
        for (std::int64_t i = 0; i < source.pageCount() && drawn; ++i) {
            writer.beginPage(40, 8);
            drawn = source.draw(i, writer, AffineTransform::identity(), Rect{0, 0, 40, 8});
            writer.endPage();
        }
        if (drawn) {
            writer.finish();
            std::ifstream in(target, std::ios::binary);
            bytes = std::string(std::istreambuf_iterator<char>(in), {});
            // A file that could not be opened leaves the stream failed without end-of-file, so it
            // gives no bundle instead of an empty one.
            if (!in.good() && !in.eof()) bytes.reset();
        }
    } catch (...) {
        base::passOnFaults();
        bytes.reset();
    }
    // Reached after success, a failed page or a caught exception alike. The writer's scope has
    // ended by then, and the error code keeps a failed removal from throwing.
    std::filesystem::remove_all(folder, error);
    return bytes;
}

// One probe document: written, opened, drawn into a bundle and read.
std::optional<Probe> probeDocument(bool allOffExcept, const CellReader& cells) {
    constexpr int pageCount = kTestPages + kQuirkPages;
    Probe probe;
    try {
        FaithfulPDF::Opened opened = FaithfulPDF::open(probeFile(allOffExcept), false, &LayerDrawing::cautious());
        if (!opened) return std::nullopt;
        probe.source = std::move(opened).value();
    } catch (...) {
        base::passOnFaults();
        return std::nullopt;
    }
    // The page count is checked because targets and places are worked out from page numbers alone,
    // and the layers because measure() dereferences them without asking again.
    if (probe.source->pageCount() != pageCount || !probe.source->layers()) return std::nullopt;
    auto bundle = probeBundle(*probe.source);
    if (!bundle) return std::nullopt;
    std::vector<std::optional<Cells>> read = cells(*bundle, pageCount);
    // A reader that could not open the bundle may answer an empty list, as popplerCells() does;
    // that fails the whole probe.
    if (static_cast<int>(read.size()) < pageCount) return std::nullopt;

    for (int i = 0; i < pageCount; ++i) {
        const auto& c = read[static_cast<std::size_t>(i)];
        // No control square: the page was not drawn, nothing can be told.
        if (!c || !(*c)[4]) return std::nullopt;
        if (i >= kTestPages) {
            probe.quirks.push_back(*c);
            continue;
        }
        // The group or rule is taken from the source page, not from the bundle, because the
        // source's layer states are what measure() asks about it.
        auto page = probe.source->document().page(i);
        auto resources = page ? pdf::dictionary(*page, "Resources") : std::nullopt;
        auto properties = resources ? pdf::dictionary(*resources, "Properties") : std::nullopt;
        auto layer = properties ? pdf::dictionary(*properties, "K") : std::nullopt;
        if (!layer) return std::nullopt;
        // Page 20, for example, has target 20 / 6 = 3, the simple rule on group 4, and place 20 %
        // 6 = 2, a contentInBlock page.
        const Target& target = kTargets[i / 6];
        probe.cases.push_back(Case{kTestPlaces[i % 6], target.kind, *layer, (*c)[0]});
    }
    return probe;
}

}  // namespace

std::string probeFile(bool allOffExcept) {
    ProbeWriter writer;
    const std::string f = "/Type/XObject/Subtype/Form/BBox[0 0 40 8]";
    for (const Target& target : kTargets) {
        std::string t = target.text;
        // A rule dictionary becomes one indirect object shared by the target's six pages; a plain
        // reference such as "3 0 R" is used as it stands.
        if (t.rfind("<<", 0) == 0) t = std::to_string(writer.object(t)) + " 0 R";
        const std::string p = "/Properties<</K " + t + ">>";
        const std::string m = "/OC /K BDC\n" + square(0) + "EMC\n";
        auto withForm = [&](int x) { return p + "/XObject<</X " + std::to_string(x) + " 0 R>>"; };
        // Wraps form y in another form that only draws it, putting the tested content one level
        // deeper.
        auto outer = [&](int y) {
            return writer.appendStream(f + "/Resources<</XObject<</Y " + std::to_string(y) + " 0 R>>>>", "/Y Do\n");
        };
        // content, then contentInBlock three ways, block, blockInBlock.
        writer.appendPage(m, p);
        int x = writer.appendStream(f + "/Resources<<" + p + ">>", m);
        writer.appendPage("/X Do\n", withForm(x));
        // This form has no /Resources, so K can only be found through the page's own, which
        // withForm() supplies.
        x = writer.appendStream(f, m);
        writer.appendPage("/X Do\n", withForm(x));
        int y = writer.appendStream(f + "/Resources<<" + p + ">>", m);
        x = outer(y);
        writer.appendPage("/X Do\n", withForm(x));
        // Here the form itself carries /OC and its content has no marked section, so only the
        // form's entry can hide the square.
        x = writer.appendStream(f + "/OC " + t + "/Resources<<>>", square(0));
        writer.appendPage("/X Do\n", withForm(x));
        y = writer.appendStream(f + "/OC " + t + "/Resources<<>>", square(0));
        x = outer(y);
        writer.appendPage("/X Do\n", withForm(x));
    }

    // The quirk pages, all with group 4 (off in both files): cell 0 inside
    // both sections, cell 1 after the first EMC, cell 2 after the second.
    const std::string k = "/Properties<</K 4 0 R>>";
    const std::string q = "/OC /K BDC\n/Span BMC\n" + square(0) + "EMC\n" + square(8) + "EMC\n" + square(16);
    auto withForm = [&](int x) { return k + "/XObject<</X " + std::to_string(x) + " 0 R>>"; };
    writer.appendPage(q, k);
    int x = writer.appendStream(f + "/Resources<<" + k + ">>", q);
    writer.appendPage("/X Do\n", withForm(x));
    // The section is opened in the form and never closed, and the page paints cell 1 after the
    // form. Ink there means the hiding ended with the form.
    x = writer.appendStream(f + "/Resources<<" + k + ">>", "/OC /K BDC\n" + square(0));
    writer.appendPage("/X Do\n" + square(8), withForm(x));
    x = writer.appendStream(f + "/Resources<<>>", square(0));
    // The form has no layer of its own; cell 0 stays blank only if the section around the Do hides
    // what the form draws.
    writer.appendPage("/OC /K BDC\n/X Do\nEMC\n", withForm(x));
    return writer.file(allOffExcept);
}

LayerDrawing measure(const CellReader& cells) {
    LayerDrawing result = LayerDrawing::unmeasured();
    // Pass 0 uses the file that lists group 4 as off, pass 1 the one with base state OFF; b is
    // also the first index of fits. If either pass fails, the results of both are dropped.
    for (int b = 0; b < 2; ++b) {
        auto probe = probeDocument(b == 1, cells);
        if (!probe) return LayerDrawing::unmeasured();
        // Declared after probe, so the lock is released before the source that probe holds can be
        // destroyed.
        std::lock_guard<std::mutex> guard(probe->source->lock());
        const LayerStates& layers = *probe->source->layers();
        for (int place = 0; place < LayerDrawing::placeCount; ++place)
            for (int kind = 0; kind < LayerDrawing::kindCount; ++kind) {
                LayerDrawing::Readings fit;
                for (Reading reading : kReadings) {
                    // all starts out true, so any is needed to keep a place and kind without cases
                    // from accepting every reading.
                    bool any = false, all = true;
                    for (const Case& c : probe->cases) {
                        if (static_cast<int>(c.place) != place || static_cast<int>(c.kind) != kind) continue;
                        any = true;
                        // One disagreement rules a reading out. For rules in contentInBlock it
                        // must match 30 cases, ten targets by three pages; if no reading matches,
                        // the fit stays empty.
                        if (layers.drawn(reading, c.layer) != c.drawn) all = false;
                    }
                    if (any && all) fit.insert(reading);
                }
                result.fits[static_cast<std::size_t>(b)][static_cast<std::size_t>(place)]
                           [static_cast<std::size_t>(kind)] = fit;
            }
        if (b == 0) {
            const auto& q = probe->quirks;
            // Both squares lie inside the section of group 4, which is off. If hiding lasts until
            // the matching EMC, both stay blank; ink in cell 1 shows it ended at the inner EMC.
            result.firstEndStops.page = q[0][0] || q[0][1];
            result.firstEndStops.inBlock = q[1][0] || q[1][1];
            result.stopsAtBlockEnd = q[2][0] || q[2][1];
            result.skipsBlocks = !q[3][0];
        }
    }
    result.isMeasured = true;
    return result;
}

std::vector<std::optional<Cells>> popplerCells(const std::string& pdf, int pages) {
    std::vector<std::optional<Cells>> out;
    marks::preparePoppler();
    // Taken before the document and pages are created, so they are also released while the lock is
    // still held.
    std::lock_guard<std::recursive_mutex> guard(marks::popplerDrawingLock());
    GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
    GError* error = nullptr;
    std::unique_ptr<PopplerDocument, Unref> document(poppler_document_new_from_bytes(bytes, nullptr, &error));
    g_bytes_unref(bytes);
    if (error) g_error_free(error);
    if (!document) return out;
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<PopplerPage, Unref> page(poppler_document_get_page(document.get(), i));
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 8);
        cairo_t* cr = cairo_create(surface);
        std::optional<Cells> cells;
        // cairo_create reports failure through its status, not a null pointer. A page that fails
        // here still gets an absent entry below, which keeps entries and page numbers in step.
        if (page && cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            poppler_page_render(page.get(), cr);
            // Pending drawing must reach the surface's memory before its pixels are read directly.
            cairo_surface_flush(surface);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            int stride = cairo_image_surface_get_stride(surface);
            if (data && cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
                Cells c{};
                for (int k = 0; k < 5; ++k) {
                    // The fourth row from the top, at the cell's centre.
                    std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(data + 3 * stride)[4 + 8 * k];
                    // RGB24 keeps red, green and blue in the low 24 bits of each 32-bit pixel.
                    // White averages 255 and reads as blank, black averages 0 and reads as inked.
                    int grey = static_cast<int>(((pixel >> 16) & 255) + ((pixel >> 8) & 255) + (pixel & 255)) / 3;
                    c[static_cast<std::size_t>(k)] = grey < 128;
                }
                cells = c;
            }
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        out.push_back(cells);
    }
    return out;
}

namespace {
// Kept apart from the static in measured(), which cannot be looked at without starting the
// measurement.
std::atomic<bool> made{false};
}  // namespace

const LayerDrawing& measured() {
    // A function-local static: initialised once, under the compiler's guard,
    // by the first caller while any other first callers wait.
    static const LayerDrawing value = [] {
        made = true;
        try {
            return measure(popplerCells);
        } catch (...) {
            base::passOnFaults();
            // An exception leaving the initialiser would keep the static unset and make the next
            // caller measure again; returning a value settles the failure for the process.
            return LayerDrawing::unmeasured();
        }
    }();
    return value;
}

bool isMeasured() { return made; }

}  // namespace layerprobe
}  // namespace plenwick
