// Bounding the work a page gives poppler: form drawings counted with their
// multiplicity, decoded stream sizes within a budget.
#include "pdf/PageCost.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/Faults.h"
#include "pdf/marks/Marks.h"
#include "pdf/scan/ContentScan.h"
#include "platform/pdf/PdfAccess.h"

namespace plenwick::pagecost {

namespace {

bool isWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Calls draw(name, true) for every "/Name Do" of a content stream and
// draw(name, false) for every pattern set by name ("/Name scn"). Strings,
// comments and inline image data are skipped; a damaged stream gives what
// its readable part holds.
template <class F> void forEachDraw(std::string_view s, F&& draw) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    std::string lastName;
    bool nameBefore = false;  // the token before this one was a name
    while (i < n) {
        const char c = s[i];
        if (isWhite(c)) {
            ++i;
            continue;
        }
        if (c == '%') {
            while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
            continue;
        }
        if (c == '(') {
            int depth = 0;
            for (; i < n; ++i) {
                if (s[i] == '\\') {
                    ++i;
                } else if (s[i] == '(') {
                    ++depth;
                } else if (s[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
            nameBefore = false;
            continue;
        }
        if (c == '<' && i + 1 < n && s[i + 1] == '<') {  // a dictionary opens
            i += 2;
            nameBefore = false;
            continue;
        }
        if (c == '<') {  // a hex string
            while (i < n && s[i] != '>') ++i;
            ++i;
            nameBefore = false;
            continue;
        }
        if (c == '/') {
            ++i;
            lastName.clear();
            while (i < n && !isWhite(s[i]) && !isDelimiter(s[i])) {
                if (s[i] == '#' && i + 2 < n && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
                    lastName += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
                    i += 3;
                } else {
                    lastName += s[i++];
                }
            }
            nameBefore = true;
            continue;
        }
        if (isDelimiter(c)) {
            ++i;
            nameBefore = false;
            continue;
        }
        const std::size_t start = i;
        while (i < n && !isWhite(s[i]) && !isDelimiter(s[i])) ++i;
        const std::string_view token = s.substr(start, i - start);
        if ((token == "Do" || token == "scn" || token == "SCN") && nameBefore) {
            draw(lastName, token == "Do");
        } else if (token == "ID") {
            // Inline image data runs to an "EI" between white space.
            for (++i; i + 2 < n; ++i)
                if (isWhite(s[i]) && s[i + 1] == 'E' && s[i + 2] == 'I' && (i + 3 >= n || isWhite(s[i + 3]))) break;
            i += 3;
        }
        nameBefore = false;
    }
}

class Walk {
public:
    explicit Walk(pdf::ObjectSet* mapsWithin) : mapsWithin_(mapsWithin) {}
    bool over = false;

    void page(const pdf::Object& page) {
        const std::optional<pdf::Object> resources = ContentScan::inheritedResources(page);
        if (resources) fonts(*resources);
        std::string content;
        if (auto contents = pdf::entry(page, "Contents")) {
            std::vector<pdf::Object> streams;
            if (pdf::isStream(*contents)) {
                streams.push_back(*contents);
            } else {
                for (const pdf::Object& e : pdf::elements(*contents))
                    if (pdf::isStream(e)) streams.push_back(e);
            }
            // A page may list one stream many times: each listing is run.
            for (const pdf::Object& stream : streams) {
                if (over) return;
                std::string data;
                if (!take(stream, data)) continue;
                content += data;
                content += '\n';
            }
        }
        add(1);
        if (resources) run(content, *resources, 0);
        else run(content, pdf::Object::newDictionary(), 0);

        // Each annotation is work for poppler (reading it, drawing or making
        // its look), with an appearance or without one. Poppler reads every
        // entry of the list: a list too long is over budget before any of its
        // entries is read.
        if (auto list = pdf::array(page, "Annots")) add(pdf::elementCount(*list));
        else if (pdf::dictionary(page, "Annots")) add(1);
        if (over) return;
        // The annotations' looks, every appearance state of them.
        const std::vector<pdf::Object> annotations = pdf::dictionaries(page, "Annots");
        const std::size_t count = std::min(annotations.size(), marks::kMaxAnnotations);
        for (std::size_t k = 0; k < count && !over; ++k) {
            auto ap = pdf::dictionary(annotations[k], "AP");
            if (!ap) continue;
            for (const char* key : {"N", "D", "R"}) {
                auto look = pdf::entry(*ap, key);
                if (!look) continue;
                if (pdf::isStream(*look)) {
                    add(form(*look, resources, 1));
                } else if (pdf::isDictionary(*look)) {
                    for (const auto& [state, value] : pdf::entries(*look))
                        if (pdf::isStream(value)) add(form(value, resources, 1));
                }
                if (over) return;
            }
        }
    }

private:
    std::uint64_t drawings_ = 0;
    std::size_t bytes_ = 0;
    pdf::ObjectMap<std::uint64_t> forms_;  // drawings each form makes, itself included
    pdf::ObjectSet onPath_;
    pdf::ObjectSet seen_;  // streams already decoded, resources and fonts already looked at
    pdf::ObjectSet* mapsWithin_;  // maps known within their bound (may be null)

    void add(std::uint64_t n) {
        drawings_ = n > kMaxDrawings ? kMaxDrawings + 1 : std::min(drawings_ + n, kMaxDrawings + 1);
        if (drawings_ > kMaxDrawings) over = true;
    }

    // Decodes a stream within what is left of the byte budget; false when it
    // cannot be read (it is then skipped) or the budget is spent (over).
    bool take(const pdf::Object& stream, std::string& data) {
        const pdf::StreamDecoding d = pdf::decodeStream(stream, kMaxDecodedBytes - bytes_, data);
        if (d == pdf::StreamDecoding::over) over = true;
        if (d != pdf::StreamDecoding::ok) return false;
        // Every run counts: a page that lists one stream many times has it
        // decoded and run each time.
        bytes_ += data.size();
        return true;
    }

    // The fonts of a resource dictionary: their /ToUnicode maps and the
    // glyph procedures of Type 3 fonts.
    void fonts(const pdf::Object& resources) {
        if (!seen_.insert(pdf::identity(resources)).second) return;
        auto fonts = pdf::dictionary(resources, "Font");
        if (!fonts) return;
        std::string data;
        for (const auto& [name, value] : pdf::entries(*fonts)) {
            if (over) return;
            auto font = pdf::asDictionary(value);
            if (!font || !seen_.insert(pdf::identity(*font)).second) continue;
            if (auto map = pdf::stream(*font, "ToUnicode")) {
                const pdf::ObjectKey key = pdf::identity(*map);
                if (!mapsWithin_ || !mapsWithin_->count(key)) {
                    if (pdf::decodeStream(*map, kMaxToUnicodeBytes, data, false) == pdf::StreamDecoding::over) over = true;
                    else if (mapsWithin_) mapsWithin_->insert(key);
                }
            }
            // A Type 3 font's glyphs are content streams: each is counted
            // with what it draws, once.
            if (auto procs = pdf::dictionary(*font, "CharProcs")) {
                std::optional<pdf::Object> glyphResources = pdf::dictionary(*font, "Resources");
                if (!glyphResources) glyphResources = resources;
                for (const auto& [glyph, proc] : pdf::entries(*procs)) {
                    if (over) return;
                    if (pdf::isStream(proc) && take(proc, data)) add(1 + run(data, *glyphResources, 1));
                }
            }
        }
    }

    // The drawings that running `content` with `resources` makes.
    std::uint64_t run(const std::string& content, const pdf::Object& resources, int depth) {
        std::uint64_t total = 0;
        forEachDraw(content, [&](const std::string& name, bool xobject) {
            if (over || total > kMaxDrawings) return;
            std::uint64_t n = 1;
            if (xobject) {
                auto drawn = pdf::resource(resources, "XObject", name);
                if (!drawn) return;
                if (pdf::isStream(*drawn) && pdf::name(*drawn, "Subtype") == std::optional<std::string>("Form"))
                    n = form(*drawn, resources, depth + 1);
            } else {
                // A tiling pattern's cell is a content stream of its own.
                auto pattern = pdf::resource(resources, "Pattern", name);
                if (!pattern || !pdf::isStream(*pattern)) return;
                n = form(*pattern, resources, depth + 1);
            }
            total = std::min(total + n, kMaxDrawings + 1);
        });
        return total;
    }

    // The drawings one drawing of a form makes, itself included.
    std::uint64_t form(const pdf::Object& stream, const std::optional<pdf::Object>& outer, int depth) {
        const pdf::ObjectKey key = pdf::identity(stream);
        if (auto it = forms_.find(key); it != forms_.end()) return it->second;
        // A form drawn inside itself is not drawn again by poppler.
        if (onPath_.count(key)) return 1;
        if (depth > kMaxDepth) {
            over = true;
            return kMaxDrawings + 1;
        }
        std::string content;
        if (!take(stream, content)) return 1;
        std::optional<pdf::Object> resources = pdf::dictionary(stream, "Resources");
        if (!resources) resources = outer;
        if (resources) fonts(*resources);
        onPath_.insert(key);
        const std::uint64_t inner =
            resources ? run(content, *resources, depth) : 0;
        onPath_.erase(key);
        const std::uint64_t n = std::min<std::uint64_t>(inner + 1, kMaxDrawings + 1);
        if (n > kMaxDrawings) over = true;
        forms_[key] = n;
        return n;
    }
};

}  // namespace

bool withinBudget(const pdf::Object& page, pdf::ObjectSet* mapsWithin) {
    try {
        Walk walk(mapsWithin);
        walk.page(page);
        return !walk.over;
    } catch (...) {
        base::passOnFaults();
        // A page we cannot weigh is not given to poppler.
        return false;
    }
}

}  // namespace plenwick::pagecost
