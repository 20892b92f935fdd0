// Carrying source pages into a bundle: boxes, the page as a form XObject,
// layers joined to the bundle's, and the readability check of copied streams.
#include "pdf/SourcePages.h"

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <vector>

#include "pdf/FaithfulPDF.h"
#include "pdf/marks/PageText.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/writer/BundleWriter.h"

namespace plenwick::sourcepages {

namespace {

// Objects looked at by one readability check; a page that reaches more
// cannot be checked and is not drawn.
constexpr std::size_t kMaxCheckedObjects = 1u << 21;
// Decoded bytes read of one stream by the check: what lies beyond is not
// decoded (a small stream that inflates without end must not stall the
// render). The bundle carries the stream's bytes as they are either way.
constexpr std::size_t kMaxCheckedBytes = 256u << 20;

// Discards what it is given, and stops the decoding past the limit.
class BoundedDiscard : public Pipeline {
public:
    BoundedDiscard() : Pipeline("bounded discard", nullptr) {}
    void write(unsigned char const*, size_t length) override {
        seen_ += length;
        if (seen_ > kMaxCheckedBytes) {
            full_ = true;
            throw std::length_error("enough decoded");
        }
    }
    void finish() override {}
    bool full() const { return full_; }

private:
    std::size_t seen_ = 0;
    bool full_ = false;
};

}  // namespace

std::optional<Rect> visibleBox(const pdf::Object& page) {
    const marks::PageFrame f = marks::PageFrame::of(page);
    if (!(f.x1 > f.x0) || !(f.y1 > f.y0) || !std::isfinite(f.x1 - f.x0) || !std::isfinite(f.y1 - f.y0))
        return std::nullopt;
    return Rect{f.x0, f.y0, f.x1 - f.x0, f.y1 - f.y0};
}

std::optional<std::string> pageContent(const pdf::Object& page) {
    std::vector<pdf::Object> streams;
    if (auto contents = pdf::entry(page, "Contents")) {
        if (pdf::isStream(*contents))
            streams.push_back(*contents);
        else
            for (const pdf::Object& element : pdf::elements(*contents))
                if (pdf::isStream(element)) streams.push_back(element);
    }
    std::string content;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        auto data = pdf::streamData(streams[i], pdf::kMaxStreamBytes - content.size());
        if (!data) return std::nullopt;
        if (i > 0) content += '\n';
        content += *data;
    }
    return content;
}

std::optional<QPDFObjectHandle> pageForm(QPDF& source, const pdf::Object& page, const Rect& visible,
                                         QPDF& bundle) {
    auto content = pageContent(page);
    if (!content) return std::nullopt;
    // Streams copied from the source are read into memory now, so that a
    // damaged one fails here rather than when the bundle is written, and the
    // source may go away before that.
    source.setImmediateCopyFrom(true);

    QPDFObjectHandle form = QPDFObjectHandle::newStream(&source, *content);
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    QPDFObjectHandle bbox = QPDFObjectHandle::newArray();
    for (double v : {visible.minX(), visible.minY(), visible.maxX(), visible.maxY()})
        bbox.appendItem(QPDFObjectHandle::newReal(platform::pdfNumber(v)));
    dict.replaceKey("/BBox", bbox);
    auto resources = pdf::inherited(page, "Resources", [](const pdf::Object& v) { return pdf::isDictionary(v); });
    dict.replaceKey("/Resources", resources ? *resources : QPDFObjectHandle::newDictionary());
    if (auto group = pdf::dictionary(page, "Group")) dict.replaceKey("/Group", *group);
    return bundle.copyForeignObject(form);
}

bool streamsReadable(QPDF& bundle, QPDFObjectHandle object) {
    // What was found readable stays so while the bundle lives: one record per
    // thread, for the bundle it last checked.
    thread_local unsigned long long checkedBundle = 0;
    thread_local std::set<QPDFObjGen> checked;
    if (checkedBundle != bundle.getUniqueId()) {
        checkedBundle = bundle.getUniqueId();
        checked.clear();
    }

    std::vector<QPDFObjectHandle> todo{object};
    std::set<QPDFObjGen> seen;
    std::size_t looked = 0;
    while (!todo.empty()) {
        QPDFObjectHandle h = todo.back();
        todo.pop_back();
        if (++looked > kMaxCheckedObjects) return false;
        if (h.isIndirect()) {
            QPDFObjGen og = h.getObjGen();
            if (checked.count(og) || !seen.insert(og).second) continue;
        }
        if (h.isStream()) {
            BoundedDiscard discard;
            bool attempted = false;
            bool decoded = false;
            try {
                decoded = h.pipeStreamData(&discard, &attempted, 0, qpdf_dl_generalized, true, false);
            } catch (const std::length_error&) {
            }
            if (!decoded && !discard.full()) return false;
            h = h.getDict();
        }
        if (h.isDictionary()) {
            // Page objects are not copied into the bundle: do not walk there.
            QPDFObjectHandle type = h.getKey("/Type");
            if (type.isName() && (type.getName() == "/Page" || type.getName() == "/Pages")) continue;
            for (auto& [key, value] : h.ditems())
                if (key != "/Parent" && (value.isDictionary() || value.isArray() || value.isStream()))
                    todo.push_back(value);
        } else if (h.isArray()) {
            for (auto& value : h.aitems())
                if (value.isDictionary() || value.isArray() || value.isStream()) todo.push_back(value);
        }
    }
    checked.insert(seen.begin(), seen.end());
    return true;
}

PixelSize rasterSize(double width, double height, double scale) {
    constexpr double lowDPI = FaithfulPDF::lowDPI;
    constexpr double maxPixels = 100000000;
    if (!std::isfinite(scale) || scale < 0) scale = 1;
    double dpi = lowDPI * std::min(scale, 1.0);
    double pixels = (width * dpi / 72) * (height * dpi / 72);
    if (pixels > maxPixels) dpi *= std::sqrt(maxPixels / pixels);
    auto side = [&](double points) {
        // A hair of tolerance, so that an exact side is not lost to rounding.
        double n = std::floor(points * dpi / 72 + 1e-6);
        return std::isfinite(n) && n >= 1 ? static_cast<std::int64_t>(std::min(n, 1e9)) : std::int64_t(1);
    };
    return {side(width), side(height)};
}

void carryLayers(QPDF& bundle, pdf::Document& source, const pdf::ObjectSet& off) {
    auto catalog = source.catalog();
    if (!catalog) return;
    auto properties = pdf::dictionary(*catalog, "OCProperties");
    if (!properties) return;

    // The source's groups, each once, in the order its lists give them.
    std::vector<pdf::Object> groups;
    pdf::ObjectSet taken;
    auto take = [&](const std::vector<pdf::Object>& list) {
        for (const pdf::Object& g : list)
            if (g.isIndirect() && taken.insert(pdf::identity(g)).second) groups.push_back(g);
    };
    take(pdf::dictionaries(*properties, "OCGs"));
    if (auto d = pdf::dictionary(*properties, "D")) {
        take(pdf::dictionaries(*d, "ON"));
        take(pdf::dictionaries(*d, "OFF"));
    }
    if (groups.empty()) return;

    QPDFObjectHandle root = bundle.getRoot();
    QPDFObjectHandle ocp = root.getKey("/OCProperties");
    if (!ocp.isDictionary()) {
        ocp = QPDFObjectHandle::newDictionary();
        root.replaceKey("/OCProperties", ocp);
    }
    QPDFObjectHandle ocgs = ocp.getKey("/OCGs");
    if (!ocgs.isArray()) {
        ocgs = QPDFObjectHandle::newArray();
        ocp.replaceKey("/OCGs", ocgs);
    }
    QPDFObjectHandle d = ocp.getKey("/D");
    if (!d.isDictionary()) {
        d = QPDFObjectHandle::newDictionary();
        ocp.replaceKey("/D", d);
    }
    QPDFObjectHandle offList = d.getKey("/OFF");
    if (!offList.isArray()) {
        offList = QPDFObjectHandle::newArray();
        d.replaceKey("/OFF", offList);
    }
    std::set<QPDFObjGen> listed, listedOff;
    for (auto& g : ocgs.aitems()) listed.insert(g.getObjGen());
    for (auto& g : offList.aitems()) listedOff.insert(g.getObjGen());

    for (const pdf::Object& g : groups) {
        QPDFObjectHandle copy = bundle.copyForeignObject(g);
        if (listed.insert(copy.getObjGen()).second) ocgs.appendItem(copy);
        if (off.count(pdf::identity(g)) && listedOff.insert(copy.getObjGen()).second) offList.appendItem(copy);
    }
}

}  // namespace plenwick::sourcepages
