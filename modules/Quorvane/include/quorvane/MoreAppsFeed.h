#pragma once
// The catalogue feed: its types, its JSON form, the rules a document must
// pass before any of it is shown, and the per-entry operations the list uses.
// Pure values and functions; no Qt, no files, no network.
//
// Lengths count user-perceived characters (extended grapheme clusters);
// character classes are tested on every Unicode scalar.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"

namespace quorvane {

struct MoreAppsEntry {
    struct Localized {
        std::optional<std::string> name;
        std::optional<std::string> detail;
        bool operator==(const Localized&) const = default;
    };

    std::string id;      // 1-60 of a-z 0-9 "-", not starting with "-"; unique in the feed
    std::string name;    // plain text, at most 40 characters
    std::string detail;  // plain text, at most 120 characters
    std::string symbol;  // 1-60 of a-z 0-9 "."; a symbol name (see MoreAppsIcons)
    std::string tint;    // one of MoreAppsValidator::tints()
    std::string url;     // an allowed link
    std::optional<std::string> bundleId;                     // 1-100 of A-Z a-z 0-9 "." "-"
    std::optional<std::map<std::string, Localized>> localized;  // two-letter code -> texts

    bool operator==(const MoreAppsEntry&) const = default;

    // The link leads to the sandboxed store's web host / to the maker's site.
    bool isAppStore() const;
    bool isMakerSiteLink() const;
    // The name and description for a language code (exact, no fallback from
    // a regional code): the replacement when set, else the base text.
    const std::string& nameFor(std::string_view language) const;
    const std::string& detailFor(std::string_view language) const;
    // The address a click opens: links to the maker's site get the campaign
    // query (replacing any query) when `utmSource` is a valid source; every
    // other link comes back unchanged. Nothing when `url` does not parse.
    std::optional<std::string> link(std::string_view utmSource) const;
};

struct MoreAppsFeed {
    std::int64_t schema = 1;
    std::vector<MoreAppsEntry> apps;
    bool operator==(const MoreAppsFeed&) const = default;
};

// Why a document was refused. Never shown to the user.
struct MoreAppsError {
    enum class Kind { schema, count, invalid, tooLarge, notJSON };
    Kind kind = Kind::notJSON;
    std::int64_t number = 0;  // schema: the schema; count: the number of entries
    std::string what;         // invalid: the field and the entry
    bool operator==(const MoreAppsError&) const = default;

    static MoreAppsError schemaError(std::int64_t s) { return {Kind::schema, s, {}}; }
    static MoreAppsError countError(std::int64_t n) { return {Kind::count, n, {}}; }
    static MoreAppsError invalid(std::string w) { return {Kind::invalid, 0, std::move(w)}; }
    static MoreAppsError tooLarge() { return {Kind::tooLarge, 0, {}}; }
    static MoreAppsError notJSON() { return {Kind::notJSON, 0, {}}; }
};

// A decoded feed or the reason it was refused.
using MoreAppsDecoded = base::Result<MoreAppsFeed, MoreAppsError>;

namespace MoreAppsValidator {

inline constexpr std::int64_t schema = 1;
inline constexpr std::int64_t maxApps = 60;      // the first-version feed file
inline constexpr std::int64_t maxAppsV2 = 200;   // the second-version file, the cache, the shipped copy
inline constexpr std::size_t maxBytes = 262144;  // the largest document accepted

// "red" ... "gray": the 13 tint names.
const std::set<std::string, std::less<>>& tints();

// Size check, JSON decoding, then validate(). Nothing partial: one bad entry
// refuses the document.
MoreAppsDecoded decode(std::string_view document, std::int64_t maxApps);
// Whether the feed passes every rule; if not, the first rule that fails.
base::Result<void, MoreAppsError> validate(const MoreAppsFeed& feed, std::int64_t maxApps);
// The link rule: https to one of the configured hosts, no user, port, query
// or fragment, at most 200 characters.
bool isAllowedLink(std::string_view text);

}  // namespace MoreAppsValidator

// 1 to 60 characters, not starting with "-", each a-z, 0-9 or "-".
bool isValidCampaignSource(std::string_view source);

// The feed's JSON form (unset members left out). Tests and tools only: the
// cache keeps the bytes as received.
std::string toJson(const MoreAppsFeed& feed);

// Text helpers shared by the module, in user-perceived characters.
std::size_t characterCount(std::string_view utf8);
std::string firstCharacters(std::string_view utf8, std::size_t count);

}  // namespace quorvane
