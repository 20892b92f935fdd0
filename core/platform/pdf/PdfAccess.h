#pragma once
// Reading PDF objects parsed by qpdf.
//
// Every reader of source PDFs goes through these accessors, which share three
// rules:
//  - An entry of the wrong type counts as absent. Indirect references are
//    followed; a stream stands for its dictionary wherever a dictionary is
//    asked for.
//  - Nothing a file holds makes them throw, and nothing is logged: a qpdf
//    exception met while reading (a damaged object, a broken stream) makes
//    the accessor answer "absent". Memory running out and our own faults
//    are no answer about the file and pass through (base/Faults.h).
//  - Objects are compared by identity, never by contents (ObjectKey).
//
// Keys and names are written WITHOUT the leading slash: dictionary(d, "Resources"),
// and name(d, "Type") == "OCG". Names are compared as exact, case-sensitive texts.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace plenwick::pdf {

using Object = QPDFObjectHandle;

// Limits for loops that numbers in a file would otherwise drive.
inline constexpr std::size_t kMaxListItems = 1u << 20;      // elements read from one array or dictionary
inline constexpr std::size_t kMaxStreamBytes = 256u << 20;  // decoded bytes of one stream
inline constexpr int kMaxParentChain = 32;                  // dictionaries looked at along a /Parent chain

// ---------------------------------------------------------------------------
// Identity

// The identity of a parsed object: an indirect object by its object and
// generation numbers, a direct object by the parsed object itself. Keys of
// objects from different documents must not be mixed.
struct ObjectKey {
    int obj = 0;
    int gen = 0;
    const void* direct = nullptr;
    bool operator==(const ObjectKey&) const = default;
};

struct ObjectKeyHash {
    std::size_t operator()(const ObjectKey& k) const noexcept;
};

// The identity of h; for a null or uninitialised handle, the empty key.
ObjectKey identity(const Object& h);
bool sameObject(const Object& a, const Object& b);

using ObjectSet = std::unordered_set<ObjectKey, ObjectKeyHash>;
template <class T>
using ObjectMap = std::unordered_map<ObjectKey, T, ObjectKeyHash>;

// ---------------------------------------------------------------------------
// Type tests on one object. A stream counts as a dictionary (its own).

bool isDictionary(const Object& h);  // a dictionary or a stream
bool isStream(const Object& h);
bool isArray(const Object& h);
bool isNull(const Object& h);  // null, missing, or unreadable

// h as a dictionary: h itself, or a stream's dictionary; absent otherwise.
std::optional<Object> asDictionary(const Object& h);
std::optional<Object> asStream(const Object& h);
std::optional<Object> asArray(const Object& h);
std::optional<std::string> asName(const Object& h);    // without the slash
std::optional<std::string> asString(const Object& h);  // the string's bytes
std::optional<bool> asBool(const Object& h);
std::optional<long long> asInteger(const Object& h);
std::optional<double> asNumber(const Object& h);  // integer or real

// ---------------------------------------------------------------------------
// Entries of a dictionary d (or of a stream's dictionary). When d is not a
// dictionary, every entry is absent.

// The raw entry, indirect references followed; absent when missing or null.
std::optional<Object> entry(const Object& d, std::string_view key);
bool has(const Object& d, std::string_view key);  // present and not null

std::optional<Object> dictionary(const Object& d, std::string_view key);
std::optional<Object> stream(const Object& d, std::string_view key);
std::optional<Object> array(const Object& d, std::string_view key);
std::optional<std::string> name(const Object& d, std::string_view key);
std::optional<std::string> string(const Object& d, std::string_view key);
std::optional<bool> boolean(const Object& d, std::string_view key);
std::optional<long long> integer(const Object& d, std::string_view key);
std::optional<double> number(const Object& d, std::string_view key);

// "One dictionary or an array of them", read as a list: a lone dictionary
// gives a list of one, an array its dictionary elements in order (streams
// give their dictionaries), anything else an empty list.
std::vector<Object> dictionaries(const Object& d, std::string_view key);
std::vector<Object> dictionaryList(const Object& value);
// The same for names.
std::vector<std::string> names(const Object& d, std::string_view key);
std::vector<std::string> nameList(const Object& value);

// The elements of an array (at most kMaxListItems), references followed;
// empty when h is not an array.
std::vector<Object> elements(const Object& h);
// How many elements an array has, none of them read; 0 when h is not an
// array.
std::size_t elementCount(const Object& h);
// The entries of a dictionary (at most kMaxListItems) as (key without slash,
// value) in the parser's order, null values left out; empty when h is not a
// dictionary or stream.
std::vector<std::pair<std::string, Object>> entries(const Object& h);

// The numeric elements of an array entry (integers and reals, others skipped).
std::vector<double> numbers(const Object& array);

// One resource: resources /category /name, e.g. resource(res, "XObject", "Im1").
std::optional<Object> resource(const Object& resources, std::string_view category,
                               std::string_view resourceName);

// Looks for key on d and then up its /Parent chain, at most maxDictionaries
// dictionaries in all (d included); the first dictionary for which accept
// answers a value wins. Cycles end the walk.
std::optional<Object> inherited(const Object& d, std::string_view key,
                                const std::function<bool(const Object&)>& accept,
                                int maxDictionaries = kMaxParentChain);

// ---------------------------------------------------------------------------
// Streams

// A stream's data with its filters decoded (the generalized filters: Flate,
// LZW, ASCIIHex, ASCII85; with specialized also RunLength), at most maxBytes
// of it; absent when the stream cannot be decoded or its data is larger.
// A stream over 8 MB is measured first without being held and read again
// only when it fits: a few bytes that inflate beyond the bound (a deflate
// bomb) never cost more than that.
std::optional<std::string> streamData(const Object& stream, std::size_t maxBytes = kMaxStreamBytes,
                                      bool specialized = true);

// How decoding a stream within a bound went: whole, beyond the bound, or not
// at all (no stream, a damaged one).
enum class StreamDecoding { ok, over, unreadable };

// The bounded decoder under streamData, for readers that must tell a stream
// beyond its bound from a damaged one: the data with the specialized filters
// decoded, at most maxBytes, into `out` (empty unless ok). Measured first
// without being held when over 8 MB, as streamData; with `keep` false only
// measured. Data under a filter qpdf does not decode comes as it is stored.
StreamDecoding decodeStream(const Object& stream, std::size_t maxBytes, std::string& out, bool keep = true);

// How far a stream decodes within maxBytes, nothing of it held: the
// generalized filters, with `specialized` also RunLength. With `allFilters`,
// data left under a filter qpdf does not decode at that level counts as
// unreadable (as streamData has it); without, it is measured as stored.
StreamDecoding measureStream(const Object& stream, std::size_t maxBytes, bool specialized, bool allFilters);

}  // namespace plenwick::pdf
