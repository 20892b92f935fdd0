/*
 * Turns a feed document into checked entries and answers the questions the list asks of each
 * entry. decode() bounds the size, parses the JSON into plain structs, then hands them to
 * validate(), which stops at the first broken rule, so a caller gets a whole feed or one error.
 * The JSON readers check types and presence, while lengths, character classes, uniqueness and
 * links are left to validate(). The link rule and the entry operations compare hosts in lower case
 * against the one shared host table.
 */
#include "quorvane/MoreAppsFeed.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "UrlParts.h"
#include "base/Unicode.h"
#include "quorvane/MoreAppsHosts.h"

namespace quorvane {

const MoreAppsHosts& moreAppsHosts() {
    static const MoreAppsHosts hosts;
    return hosts;
}

// --- Text helpers ----------------------------------------------------------

namespace {

// Calls f(codePoint) for each scalar; stops and returns false when f does.
// Ill-formed UTF-8 gives a negative code point.
template <typename F>
bool eachScalar(std::string_view s, F&& f) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(s.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past the sequence it reads, ill-formed or not, so the loop always ends.
        U8_NEXT(bytes, i, length, c);
        if (!f(c)) return false;
    }
    return true;
}

// True for an empty string, so callers that need text must check the length themselves.
bool allScalarsIn(std::string_view s, bool (*ok)(UChar32)) {
    return eachScalar(s, [&](UChar32 c) { return c >= 0 && ok(c); });
}

bool isLowerDigitHyphen(UChar32 c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }
bool isBundleIdChar(UChar32 c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}
bool isSymbolChar(UChar32 c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'; }
bool isLowerLetter(UChar32 c) { return c >= 'a' && c <= 'z'; }

bool isIdentifier(std::string_view s, std::size_t maxLength) {
    const auto n = characterCount(s);
    // The order matters: n >= 1 is tested before front(), which needs a non-empty string.
    return n >= 1 && n <= maxLength && s.front() != '-' && allScalarsIn(s, isLowerDigitHyphen);
}

// Plain text of at most `maxLength` characters: not blank after trimming
// horizontal white space, and free of line and paragraph separators,
// controls, format characters, surrogates, private-use and unassigned scalars.
bool isPlainText(std::string_view s, std::size_t maxLength) {
    // The length is in user-perceived characters, but the scan below looks at each scalar. An
    // emoji joined with U+200D counts as one character and is still refused, because the joiner is
    // a format character.
    if (characterCount(s) > maxLength) return false;
    bool visible = false;
    const bool clean = eachScalar(s, [&](UChar32 c) {
        if (c < 0) return false;
        switch (u_charType(c)) {
            case U_LINE_SEPARATOR:
            case U_PARAGRAPH_SEPARATOR:
            case U_CONTROL_CHAR:
            case U_FORMAT_CHAR:
            case U_SURROGATE:
            case U_PRIVATE_USE_CHAR:
            case U_UNASSIGNED:
                return false;
            case U_SPACE_SEPARATOR:
                // Spaces are accepted without setting `visible`, so "My App" passes while a name
                // made of spaces fails at the end.
                return true;
            default:
                visible = true;  // (tab is a control and refused above)
                return true;
        }
    });
    return clean && visible;
}

// Changes A-Z and nothing else, so the result does not depend on the locale.
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool isMakerHost(const std::string& host) {
    const auto& hosts = moreAppsHosts();
    return host == hosts.maker || host == "www." + hosts.maker;
}

// Expects a host already in lower case: a capital letter fails the loop below.
bool isAllowedHost(const std::string& host) {
    // Host names only: letters, digits, dots and hyphens (no escapes or
    // sub-delimiters sneaking into a shop name before the store's host).
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
    const auto& hosts = moreAppsHosts();
    if (isMakerHost(host) || host == hosts.appStore || host == hosts.store) return true;
    // The leading dot keeps the match on a label boundary: "shop.<store>" passes, "myshop<store>"
    // does not. The size test also refuses the bare suffix with no shop name before it.
    const std::string suffix = "." + hosts.store;
    return host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Nothing when the address does not parse or has no host, so both host questions below answer
// false for such an entry.
std::optional<std::string> lowerHostOf(const std::string& url) {
    const auto parts = parseUrlParts(url);
    if (!parts || !parts->host || parts->host->empty()) return std::nullopt;
    return lowerAscii(*parts->host);
}

}  // namespace

std::size_t characterCount(std::string_view utf8) {
    // The boundaries include both the start and the end, one more than the characters: "abc" has
    // 0, 1, 2 and 3, which gives 3.
    return base::unicode::characterBoundaries(utf8).size() - 1;
}

std::string firstCharacters(std::string_view utf8, std::size_t count) {
    const auto b = base::unicode::characterBoundaries(utf8, count);
    // The last boundary is the byte offset to cut at, so a multi-byte character is never split.
    return std::string(utf8.substr(0, b.back()));
}

bool isValidCampaignSource(std::string_view source) { return isIdentifier(source, 60); }

// --- Entry operations ----------------------------------------------------------

bool MoreAppsEntry::isAppStore() const {
    const auto host = lowerHostOf(url);
    return host && *host == moreAppsHosts().appStore;
}

bool MoreAppsEntry::isMakerSiteLink() const {
    const auto host = lowerHostOf(url);
    return host && isMakerHost(*host);
}

const std::string& MoreAppsEntry::nameFor(std::string_view language) const {
    if (localized) {
        const auto it = localized->find(std::string(language));
        // Name and description fall back separately: a translation with a name but no description
        // shows its own name beside the base description.
        if (it != localized->end() && it->second.name) return *it->second.name;
    }
    return name;
}

const std::string& MoreAppsEntry::detailFor(std::string_view language) const {
    if (localized) {
        const auto it = localized->find(std::string(language));
        if (it != localized->end() && it->second.detail) return *it->second.detail;
    }
    return detail;
}

std::optional<std::string> MoreAppsEntry::link(std::string_view utmSource) const {
    auto parts = parseUrlParts(url);
    if (!parts) return std::nullopt;
    if (isMakerSiteLink() && isValidCampaignSource(utmSource)) {
        // The source can be joined in without escaping because a valid one holds nothing but a-z,
        // 0-9 and "-". For "plenwick" the query becomes
        // "utm_source=plenwick&utm_medium=mac-app&utm_campaign=more-apps".
        parts->query = "utm_source=" + std::string(utmSource) + "&utm_medium=mac-app&utm_campaign=more-apps";
        return parts->text();
    }
    return url;
}

// --- Validation ----------------------------------------------------------------

namespace MoreAppsValidator {

const std::set<std::string, std::less<>>& tints() {
    static const std::set<std::string, std::less<>> names{"red",  "orange", "yellow", "green", "mint",
                                                          "teal", "cyan",   "blue",   "indigo", "purple",
                                                          "pink", "brown",  "gray"};
    return names;
}

bool isAllowedLink(std::string_view text) {
    if (characterCount(text) > 200) return false;
    // Tested on the raw text, so even an empty query or fragment, a lone "?" or "#" at the end, is
    // refused.
    if (text.find_first_of("?#") != std::string_view::npos) return false;
    const bool noSpace = eachScalar(text, [](UChar32 c) {
        // The lower bound refuses control characters below the space and also ill-formed UTF-8,
        // which arrives as a negative value.
        return c >= 0x20 && !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    });
    if (!noSpace) return false;
    const auto parts = parseUrlParts(text);
    if (!parts) return false;
    if (parts->scheme != "https") return false;
    if (!parts->host || parts->host->empty()) return false;
    const std::string host = lowerAscii(*parts->host);
    if (parts->user || parts->password || parts->port || parts->query || parts->fragment) return false;
    return isAllowedHost(host);
}

base::Result<void, MoreAppsError> validate(const MoreAppsFeed& feed, std::int64_t maxApps) {
    if (feed.schema != schema) return MoreAppsError::schemaError(feed.schema);
    // A limit of zero or less is treated as 1, so a feed with one entry can still pass.
    const auto limit = std::max<std::int64_t>(1, maxApps);
    const auto count = static_cast<std::int64_t>(feed.apps.size());
    if (count == 0 || count > limit) return MoreAppsError::countError(count);

    std::unordered_set<std::string> seen;
    for (const auto& app : feed.apps) {
        const std::string& id = app.id;
        // A refused id may be of any length, so the message takes its first 60 characters. Later
        // messages use the id whole, since it has passed this test by then.
        if (!isIdentifier(id, 60)) return MoreAppsError::invalid("id " + firstCharacters(id, 60));
        if (!seen.insert(id).second) return MoreAppsError::invalid("duplicate id " + id);
        if (app.bundleId) {
            const auto n = characterCount(*app.bundleId);
            if (n < 1 || n > 100 || !allScalarsIn(*app.bundleId, isBundleIdChar))
                return MoreAppsError::invalid("bundleId of " + id);
        }
        if (!isPlainText(app.name, 40)) return MoreAppsError::invalid("name of " + id);
        if (!isPlainText(app.detail, 120)) return MoreAppsError::invalid("detail of " + id);
        {
            const auto n = characterCount(app.symbol);
            if (n < 1 || n > 60 || !allScalarsIn(app.symbol, isSymbolChar))
                return MoreAppsError::invalid("symbol of " + id);
        }
        if (!tints().contains(app.tint)) return MoreAppsError::invalid("tint of " + id);
        if (!isAllowedLink(app.url)) return MoreAppsError::invalid("url of " + id);
        if (app.localized) {
            for (const auto& [code, texts] : *app.localized) {
                // "es" passes; "ES" and "es-MX" refuse the whole document.
                if (characterCount(code) != 2 || !allScalarsIn(code, isLowerLetter))
                    return MoreAppsError::invalid("language of " + id);
                if (texts.name && !isPlainText(*texts.name, 40))
                    return MoreAppsError::invalid(code + " name of " + id);
                if (texts.detail && !isPlainText(*texts.detail, 120))
                    return MoreAppsError::invalid(code + " detail of " + id);
            }
        }
    }
    return {};
}

namespace {

using nlohmann::json;

// Thrown by the readers below when a value is missing or has the wrong type. decode() catches it,
// so it never leaves this module.
struct ShapeError {};

// The reference points into the parsed document and is valid only as long as that document lives.
const json& required(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) throw ShapeError{};
    return *it;
}

std::string requiredString(const json& object, const char* key) {
    const json& value = required(object, key);
    if (!value.is_string()) throw ShapeError{};
    return value.get<std::string>();
}

// Absent and null both mean "not set"; any other type is a shape error.
std::optional<std::string> optionalString(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ShapeError{};
    return it->get<std::string>();
}

std::int64_t integer(const json& value) {
    if (value.is_number_integer()) {
        // A value above INT64_MAX would turn negative in the conversion, so it is refused first.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            throw ShapeError{};
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {  // 1.0 is an integer too, as a JSON decoder reads it
        const double d = value.get<double>();
        // The bound lies just under 2^63 (about 9.223e18), which keeps the cast within range. So
        // 1.0 gives 1, while 1.5 and 1e19 are shape errors.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    }
    throw ShapeError{};
}

// Keys not read here are ignored, so a feed may carry extra members without being refused.
MoreAppsEntry entryFrom(const json& object) {
    if (!object.is_object()) throw ShapeError{};
    MoreAppsEntry entry;
    entry.id = requiredString(object, "id");
    entry.name = requiredString(object, "name");
    entry.detail = requiredString(object, "detail");
    entry.symbol = requiredString(object, "symbol");
    entry.tint = requiredString(object, "tint");
    entry.url = requiredString(object, "url");
    entry.bundleId = optionalString(object, "bundleId");
    const auto loc = object.find("localized");
    if (loc != object.end() && !loc->is_null()) {
        if (!loc->is_object()) throw ShapeError{};
        std::map<std::string, MoreAppsEntry::Localized> languages;
        for (const auto& [code, texts] : loc->items()) {
            if (!texts.is_object()) throw ShapeError{};
            languages[code] = {optionalString(texts, "name"), optionalString(texts, "detail")};
        }
        entry.localized = std::move(languages);
    }
    return entry;
}

}  // namespace

MoreAppsDecoded decode(std::string_view document, std::int64_t maxApps) {
    // Counted in bytes and checked before parsing, so an oversized document costs no parsing work.
    if (document.size() > maxBytes) return MoreAppsError::tooLarge();
    MoreAppsFeed feed;
    try {
        const json root = json::parse(document.begin(), document.end());
        if (!root.is_object()) throw ShapeError{};
        feed.schema = integer(required(root, "schema"));
        const json& apps = required(root, "apps");
        if (!apps.is_array()) throw ShapeError{};
        feed.apps.reserve(apps.size());
        // Every entry is read before the schema number is judged. A document with schema 2 and
        // well-formed entries gives a schema error, but one whose entries lack a required member
        // gives notJSON.
        for (const auto& item : apps) feed.apps.push_back(entryFrom(item));
    } catch (const ShapeError&) {
        return MoreAppsError::notJSON();
    } catch (const json::exception&) {
        return MoreAppsError::notJSON();
    }
    if (auto passed = validate(feed, maxApps); !passed) return std::move(passed).error();
    return feed;
}

}  // namespace MoreAppsValidator

std::string toJson(const MoreAppsFeed& feed) {
    using nlohmann::ordered_json;
    ordered_json root;
    root["schema"] = feed.schema;
    // Set explicitly so that a feed without entries writes [] and not null, which decode() would
    // take as missing.
    root["apps"] = ordered_json::array();
    for (const auto& app : feed.apps) {
        ordered_json e;
        e["id"] = app.id;
        e["name"] = app.name;
        e["detail"] = app.detail;
        e["symbol"] = app.symbol;
        e["tint"] = app.tint;
        e["url"] = app.url;
        if (app.bundleId) e["bundleId"] = *app.bundleId;
        if (app.localized) {
            ordered_json languages = ordered_json::object();
            for (const auto& [code, texts] : *app.localized) {
                // Starts as an object so that a language with no texts writes {}; a default value
                // would write null, which entryFrom() refuses.
                ordered_json t = ordered_json::object();
                if (texts.name) t["name"] = *texts.name;
                if (texts.detail) t["detail"] = *texts.detail;
                languages[code] = t;
            }
            e["localized"] = languages;
        }
        root["apps"].push_back(e);
    }
    // Writes compact JSON. With `replace`, ill-formed UTF-8 in a text becomes U+FFFD, where the
    // default handler would throw.
    return root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvane
