// Carrying source pages into a bundle: boxes, the page as a form XObject,
// layers joined to the bundle's, and the readability check of what is copied.
#include "pdf/SourcePages.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <vector>

#include "base/Faults.h"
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

// The page's content streams, in order (elements of /Contents that are not
// streams are passed over, as readers do).
std::vector<pdf::Object> contentStreams(const pdf::Object& page) {
    std::vector<pdf::Object> streams;
    if (auto contents = pdf::entry(page, "Contents")) {
        if (pdf::isStream(*contents))
            streams.push_back(*contents);
        else
            for (const pdf::Object& element : pdf::elements(*contents))
                if (pdf::isStream(element)) streams.push_back(element);
    }
    return streams;
}

// The decoded content of the streams joined by line feeds; absent when one
// cannot be decoded or the whole is too large.
std::optional<std::string> joinedContent(const std::vector<pdf::Object>& streams) {
    std::string content;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        auto data = pdf::streamData(streams[i], pdf::kMaxStreamBytes - content.size());
        if (!data) return std::nullopt;
        if (i > 0) content += '\n';
        content += *data;
    }
    return content;
}

// Whether a content stream may be carried with its encoded bytes: every
// filter one that readers all decode and that we decode to check it (no
// encryption filter, no image filter), and decode parameters, if any, of the
// shape the filters take.
bool copiesEncoded(pdf::Object stream) {
    static const std::set<std::string> known = {"/FlateDecode", "/Fl",        "/LZWDecode",       "/LZW",
                                                "/ASCII85Decode", "/A85",     "/ASCIIHexDecode", "/AHx",
                                                "/RunLengthDecode", "/RL"};
    try {
        QPDFObjectHandle dict = stream.getDict();
        QPDFObjectHandle filter = dict.getKey("/Filter");
        QPDFObjectHandle parms = dict.getKey("/DecodeParms");
        if (filter.isNull()) return parms.isNull();
        if (filter.isName()) return known.count(filter.getName()) && (parms.isNull() || parms.isDictionary());
        if (!filter.isArray()) return false;
        for (auto& f : filter.aitems())
            if (!f.isName() || !known.count(f.getName())) return false;
        return parms.isNull() || (parms.isArray() && parms.getArrayNItems() == filter.getArrayNItems());
    } catch (const std::exception&) {
        base::passOnFaults();
        return false;
    }
}

// The page's one content stream when the form made of the page carries it
// with its encoded bytes; none when the content is decoded and joined.
std::optional<pdf::Object> carriedEncoded(const std::vector<pdf::Object>& streams) {
    if (streams.size() == 1 && copiesEncoded(streams.front())) return streams.front();
    return std::nullopt;
}

// Whether the stream decodes in full within the size a content stream may
// have, as joinedContent would read it; the bytes are not kept.
bool decodes(const pdf::Object& stream) {
    return pdf::measureStream(stream, pdf::kMaxStreamBytes, true, true) == pdf::StreamDecoding::ok;
}

}  // namespace

std::optional<Rect> visibleBox(const pdf::Object& page) {
    const marks::PageFrame f = marks::PageFrame::of(page);
    if (!(f.x1 > f.x0) || !(f.y1 > f.y0) || !std::isfinite(f.x1 - f.x0) || !std::isfinite(f.y1 - f.y0))
        return std::nullopt;
    return Rect{f.x0, f.y0, f.x1 - f.x0, f.y1 - f.y0};
}

namespace {

// Whether a content stream carried encoded decodes in full, once per stream.
bool contentDecodes(const pdf::Object& content, std::set<QPDFObjGen>& decoded) {
    const bool recorded = content.isIndirect();
    if (recorded && decoded.count(content.getObjGen())) return true;
    if (!decodes(content)) return false;
    if (recorded) decoded.insert(content.getObjGen());
    return true;
}

// Direct values nested deeper than this are not copied (qpdf's own parser
// stops far earlier).
constexpr int kMaxDirectDepth = 512;

// A source value for the bundle: indirect objects through qpdf's foreign
// copy (each once per bundle, with all they reach), direct dictionaries and
// arrays rebuilt around them, other direct values copied.
QPDFObjectHandle foreignValue(QPDF& bundle, QPDFObjectHandle value, int depth) {
    if (value.isIndirect()) {
        // A page is never carried along (qpdf's copy leaves pages it reaches
        // out the same way).
        if (value.isPageObject()) return QPDFObjectHandle::newNull();
        return copyObject(bundle, value);
    }
    if (depth > kMaxDirectDepth) throw std::runtime_error("a value nested too deeply");
    if (value.isDictionary()) {
        QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
        for (auto& [key, item] : value.ditems()) copy.replaceKey(key, foreignValue(bundle, item, depth + 1));
        return copy;
    }
    if (value.isArray()) {
        QPDFObjectHandle copy = QPDFObjectHandle::newArray();
        for (auto& item : value.aitems()) copy.appendItem(foreignValue(bundle, item, depth + 1));
        return copy;
    }
    return value.shallowCopy();
}

}  // namespace

QPDFObjectHandle copyObject(QPDF& bundle, QPDFObjectHandle foreign) {
    QPDFObjectHandle copy = bundle.copyForeignObject(foreign);
    if (!copy.isInitialized()) throw std::runtime_error("a node of the page tree cannot be copied");
    return copy;
}

bool checkPage(const pdf::Object& page, std::set<QPDFObjGen>& readable, std::set<QPDFObjGen>& decoded) {
    if (auto encoded = carriedEncoded(contentStreams(page)); encoded && !contentDecodes(*encoded, decoded))
        return false;
    // What the form made of the page reaches besides its content.
    QPDFObjectHandle reach = QPDFObjectHandle::newDictionary();
    auto resources = pdf::inherited(page, "Resources", [](const pdf::Object& v) { return pdf::isDictionary(v); });
    if (resources) reach.replaceKey("/Resources", *resources);
    if (auto group = pdf::dictionary(page, "Group")) reach.replaceKey("/Group", *group);
    return streamsReadable(reach, readable);
}

std::optional<QPDFObjectHandle> pageForm(QPDF& source, const pdf::Object& page, const Rect& visible,
                                         QPDF& bundle, std::set<QPDFObjGen>& readable,
                                         std::set<QPDFObjGen>& decoded) {
    // The form is made in the bundle, never in the source: the first new
    // object of a qpdf document makes qpdf resolve every object of its file,
    // which for a source of many objects (a large outline, say) costs far
    // more time and memory than the pages drawn from it.
    std::vector<pdf::Object> streams = contentStreams(page);
    std::optional<std::string> joined;
    std::optional<QPDFObjectHandle> encoded = carriedEncoded(streams);
    if (encoded) {
        if (!contentDecodes(*encoded, decoded)) return std::nullopt;
    } else {
        joined = joinedContent(streams);
        if (!joined) return std::nullopt;
    }

    // Everything the form reaches besides its content (already read) is
    // checked on the source's own objects, before any of it is copied.
    QPDFObjectHandle reach = QPDFObjectHandle::newDictionary();
    reach.replaceKey("/Resources", formResources(page));
    if (auto group = pdf::dictionary(page, "Group")) reach.replaceKey("/Group", *group);
    if (!streamsReadable(reach, readable)) return std::nullopt;

    // Streams copied from the source are read into memory now, so that the
    // source may go away before the bundle is written.
    source.setImmediateCopyFrom(true);
    QPDFObjectHandle form;
    if (encoded) {
        QPDFObjectHandle dict = encoded->getDict();
        form = QPDFObjectHandle::newStream(&bundle);
        form.replaceStreamData(encoded->getRawStreamData(), foreignValue(bundle, dict.getKey("/Filter"), 0),
                               foreignValue(bundle, dict.getKey("/DecodeParms"), 0));
    } else {
        form = QPDFObjectHandle::newStream(&bundle, *joined);
    }
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    QPDFObjectHandle bbox = QPDFObjectHandle::newArray();
    for (double v : {visible.minX(), visible.minY(), visible.maxX(), visible.maxY()})
        bbox.appendItem(QPDFObjectHandle::newReal(platform::pdfNumber(v)));
    dict.replaceKey("/BBox", bbox);
    for (auto& [key, value] : reach.ditems()) dict.replaceKey(key, foreignValue(bundle, value, 0));
    return form;
}

pdf::Object formResources(const pdf::Object& page) {
    auto resources = pdf::inherited(page, "Resources", [](const pdf::Object& v) { return pdf::isDictionary(v); });
    return resources ? *resources : QPDFObjectHandle::newDictionary();
}

std::optional<std::string> formContent(const pdf::Object& page, std::size_t maxBytes) {
    std::vector<pdf::Object> streams = contentStreams(page);
    // Carried encoded, the form's stream decodes as the page's one stream.
    if (auto encoded = carriedEncoded(streams))
        return pdf::streamData(*encoded, std::min(maxBytes, pdf::kMaxStreamBytes));
    // Decoded and joined, the form's stream holds the joined bytes.
    if (auto joined = joinedContent(streams); joined && joined->size() <= maxBytes) return joined;
    return std::nullopt;
}

bool streamsReadable(QPDFObjectHandle object, std::set<QPDFObjGen>& checked) {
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
            // Data beyond the bound is not decoded: the bundle carries the
            // stream's bytes as they are either way.
            if (pdf::measureStream(h, kMaxCheckedBytes, false, false) == pdf::StreamDecoding::unreadable) return false;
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

bool streamsReadable(QPDF& bundle, QPDFObjectHandle object) {
    // What was found readable stays so while the bundle lives: one record per
    // thread, for the bundle it last checked.
    thread_local unsigned long long checkedBundle = 0;
    thread_local std::set<QPDFObjGen> checked;
    if (checkedBundle != bundle.getUniqueId()) {
        checkedBundle = bundle.getUniqueId();
        checked.clear();
    }
    return streamsReadable(object, checked);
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
        QPDFObjectHandle copy = copyObject(bundle, g);
        if (listed.insert(copy.getObjGen()).second) ocgs.appendItem(copy);
        if (off.count(pdf::identity(g)) && listedOff.insert(copy.getObjGen()).second) offList.appendItem(copy);
    }
}

}  // namespace plenwick::sourcepages
