/*
 * Reads qpdf objects in a way that turns damaged or mistyped data into an empty answer instead of
 * an exception. The typed lookups by key go through entry, which treats null as absent, and then
 * through the matching conversion, so a caller sees no difference between a missing value and one
 * of the wrong type. Lists are capped and climbs through parents are bounded, which keeps hostile
 * or circular structures from running away. Streams are decoded through a sink that counts bytes
 * against a limit, and a large one is kept only after a first pass has shown that it fits.
 */
#include "platform/pdf/PdfAccess.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjGen.hh>

#include <algorithm>

#include "base/Faults.h"

namespace plenwick::pdf {

namespace {

// qpdf's dictionary keys carry a leading slash, while callers here pass the bare name: "Type"
// becomes "/Type".
std::string slashed(std::string_view key) {
    std::string k;
    k.reserve(key.size() + 1);
    k += '/';
    k += key;
    return k;
}

// The value of d[key] with references followed; a null handle when absent.
Object rawEntry(const Object& d, std::string_view key) {
    // Copies the handle, not the object behind it. A stream is replaced by its dictionary, so keys
    // can be looked up on either.
    Object h = d;
    if (!h.isInitialized()) return Object::newNull();
    if (h.isStream()) h = h.getDict();
    if (!h.isDictionary()) return Object::newNull();
    return h.getKey(slashed(key));
}

// Runs `read` over a file's objects; when what it reads throws the file's
// answer (base/Faults.h: a damaged object, a broken stream), gives
// `otherwise`. Memory running out and faults of our own pass on.
template <class T, class Read>
T orElse(T otherwise, Read&& read) {
    try {
        return read();
    } catch (...) {
        // Lets faults continue upwards, so the fallback below is returned only for errors that
        // belong to the file.
        base::passOnFaults();
        return otherwise;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Identity

std::size_t ObjectKeyHash::operator()(const ObjectKey& k) const noexcept {
    // Direct objects share obj and gen 0, so the pointer tells them apart. For indirect ones the
    // shift keeps the generation in the low bits: object 5, generation 1 gives 5242880 ^ 1 =
    // 5242881.
    std::size_t h = std::hash<const void*>()(k.direct);
    h ^= std::hash<long long>()((static_cast<long long>(k.obj) << 20) ^ k.gen) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

// An indirect object is known by its number and generation, a direct one by its address, which
// means something only while that object lives. An uninitialized or unreadable handle gives the
// empty key. The key does not name the file, so compare only handles from the same one.
ObjectKey identity(const Object& h) {
    return orElse(ObjectKey{}, [&]() -> ObjectKey {
        if (!h.isInitialized()) return {};
        if (h.isIndirect()) {
            QPDFObjGen og = h.getObjGen();
            return {og.getObj(), og.getGen(), nullptr};
        }
        return {0, 0, h.getObjectPtr()};
    });
}

// The empty key matches nothing, so two handles without an identity do not count as the same
// object.
bool sameObject(const Object& a, const Object& b) {
    ObjectKey ka = identity(a);
    return ka != ObjectKey{} && ka == identity(b);
}

// ---------------------------------------------------------------------------
// Type tests

bool isDictionary(const Object& h) {
    // Also true for a stream, since it has a dictionary; use asDictionary to get the dictionary
    // itself.
    return orElse(false, [&] {
        Object o = h;
        return o.isInitialized() && (o.isDictionary() || o.isStream());
    });
}

bool isStream(const Object& h) {
    return orElse(false, [&] {
        Object o = h;
        return o.isInitialized() && o.isStream();
    });
}

bool isArray(const Object& h) {
    return orElse(false, [&] {
        Object o = h;
        return o.isInitialized() && o.isArray();
    });
}

// The fallback is true here, unlike in the other tests: a handle that cannot be read counts as
// null.
bool isNull(const Object& h) {
    return orElse(true, [&] {
        Object o = h;
        return !o.isInitialized() || o.isNull();
    });
}

// For a stream this gives only its dictionary, and the data can no longer be reached from the
// result. Use asStream when the data is needed.
std::optional<Object> asDictionary(const Object& h) {
    return orElse<std::optional<Object>>(std::nullopt, [&]() -> std::optional<Object> {
        Object o = h;
        if (!o.isInitialized()) return std::nullopt;
        if (o.isDictionary()) return o;
        if (o.isStream()) {
            Object d = o.getDict();
            if (d.isDictionary()) return d;
        }
        return std::nullopt;
    });
}

std::optional<Object> asStream(const Object& h) {
    return orElse<std::optional<Object>>(std::nullopt, [&]() -> std::optional<Object> {
        Object o = h;
        if (o.isInitialized() && o.isStream()) return o;
        return std::nullopt;
    });
}

std::optional<Object> asArray(const Object& h) {
    return orElse<std::optional<Object>>(std::nullopt, [&]() -> std::optional<Object> {
        Object o = h;
        if (o.isInitialized() && o.isArray()) return o;
        return std::nullopt;
    });
}

// The reverse of slashed: one leading slash is removed, so /Type gives "Type".
std::optional<std::string> asName(const Object& h) {
    return orElse<std::optional<std::string>>(std::nullopt, [&]() -> std::optional<std::string> {
        Object o = h;
        if (!o.isInitialized() || !o.isName()) return std::nullopt;
        std::string n = o.getName();
        if (!n.empty() && n[0] == '/') n.erase(0, 1);
        return n;
    });
}

// Gives the string's bytes as stored, without converting a PDF text encoding to UTF-8.
std::optional<std::string> asString(const Object& h) {
    return orElse<std::optional<std::string>>(std::nullopt, [&]() -> std::optional<std::string> {
        Object o = h;
        if (o.isInitialized() && o.isString()) return o.getStringValue();
        return std::nullopt;
    });
}

std::optional<bool> asBool(const Object& h) {
    return orElse<std::optional<bool>>(std::nullopt, [&]() -> std::optional<bool> {
        Object o = h;
        if (o.isInitialized() && o.isBool()) return o.getBoolValue();
        return std::nullopt;
    });
}

// Accepts integer objects only: 3.0 gives nothing here, while asNumber takes both 3 and 3.0.
std::optional<long long> asInteger(const Object& h) {
    return orElse<std::optional<long long>>(std::nullopt, [&]() -> std::optional<long long> {
        Object o = h;
        if (o.isInitialized() && o.isInteger()) return o.getIntValue();
        return std::nullopt;
    });
}

std::optional<double> asNumber(const Object& h) {
    return orElse<std::optional<double>>(std::nullopt, [&]() -> std::optional<double> {
        Object o = h;
        if (o.isInitialized() && o.isNumber()) return o.getNumericValue();
        return std::nullopt;
    });
}

// ---------------------------------------------------------------------------
// Entries

std::optional<Object> entry(const Object& d, std::string_view key) {
    // A key that is present with a null value reads as absent, as PDF treats the two alike.
    return orElse<std::optional<Object>>(std::nullopt, [&]() -> std::optional<Object> {
        Object v = rawEntry(d, key);
        if (!v.isInitialized() || v.isNull()) return std::nullopt;
        return v;
    });
}

bool has(const Object& d, std::string_view key) { return entry(d, key).has_value(); }

// This and the lookups below find the entry first and convert it second. A value of another type
// gives nothing, just like a missing key.
std::optional<Object> dictionary(const Object& d, std::string_view key) {
    auto v = entry(d, key);
    return v ? asDictionary(*v) : std::nullopt;
}

std::optional<Object> stream(const Object& d, std::string_view key) {
    auto v = entry(d, key);
    return v ? asStream(*v) : std::nullopt;
}

std::optional<Object> array(const Object& d, std::string_view key) {
    auto v = entry(d, key);
    return v ? asArray(*v) : std::nullopt;
}

std::optional<std::string> name(const Object& d, std::string_view key) {
    auto v = entry(d, key);
    return v ? asName(*v) : std::nullopt;
}

std::optional<std::string> string(const Object& d, std::string_view key) {
    auto v = entry(d, key);
    return v ? asString(*v) : std::nullopt;
}

std::optional<bool> boolean(const Object& d, std::string_view key) {
    auto v = entry(d, key);
    return v ? asBool(*v) : std::nullopt;
}

std::optional<long long> integer(const Object& d, std::string_view key) {
    auto v = entry(d, key);
    return v ? asInteger(*v) : std::nullopt;
}

std::optional<double> number(const Object& d, std::string_view key) {
    auto v = entry(d, key);
    return v ? asNumber(*v) : std::nullopt;
}

// Positions match the array's, null items included, but the list stops after kMaxListItems.
// Compare with elementCount to tell whether it was cut.
std::vector<Object> elements(const Object& h) {
    return orElse(std::vector<Object>{}, [&] {
        std::vector<Object> out;
        Object a = h;
        if (!a.isInitialized() || !a.isArray()) return out;
        int n = a.getArrayNItems();
        if (n <= 0) return out;
        // The cap applies before reserving, so a huge array cannot claim memory in proportion to
        // its length.
        std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), kMaxListItems);
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i) out.push_back(a.getArrayItem(static_cast<int>(i)));
        return out;
    });
}

// The array's full length, not capped as elements is; 0 for anything that is not an array.
std::size_t elementCount(const Object& h) {
    return orElse(std::size_t{0}, [&]() -> std::size_t {
        Object a = h;
        if (!a.isInitialized() || !a.isArray()) return 0;
        return static_cast<std::size_t>(std::max(a.getArrayNItems(), 0));
    });
}

// Takes a dictionary or a stream's dictionary and gives its keys without the slash.
std::vector<std::pair<std::string, Object>> entries(const Object& h) {
    using Entries = std::vector<std::pair<std::string, Object>>;
    return orElse(Entries{}, [&] {
        Entries out;
        auto d = asDictionary(h);
        if (!d) return out;
        for (auto& [key, value] : d->ditems()) {
            // Counts only the entries kept, so null values skipped below do not use up the cap.
            if (out.size() >= kMaxListItems) break;
            Object v = value;
            if (!v.isInitialized() || v.isNull()) continue;
            std::string k = key;
            if (!k.empty() && k[0] == '/') k.erase(0, 1);
            out.emplace_back(std::move(k), v);
        }
        return out;
    });
}

// Accepts a lone dictionary as well as an array of them, giving a list either way. Items of other
// types are dropped, so positions in the result need not match those in the array.
std::vector<Object> dictionaryList(const Object& value) {
    std::vector<Object> out;
    if (auto d = asDictionary(value)) {
        out.push_back(*d);
        return out;
    }
    for (const Object& e : elements(value))
        if (auto d = asDictionary(e)) out.push_back(*d);
    return out;
}

std::vector<Object> dictionaries(const Object& d, std::string_view key) {
    auto v = entry(d, key);
    return v ? dictionaryList(*v) : std::vector<Object>{};
}

// Works as dictionaryList does, for names: both /FlateDecode and [/FlateDecode] give one element,
// "FlateDecode".
std::vector<std::string> nameList(const Object& value) {
    std::vector<std::string> out;
    if (auto n = asName(value)) {
        out.push_back(*n);
        return out;
    }
    for (const Object& e : elements(value))
        if (auto n = asName(e)) out.push_back(*n);
    return out;
}

std::vector<std::string> names(const Object& d, std::string_view key) {
    auto v = entry(d, key);
    return v ? nameList(*v) : std::vector<std::string>{};
}

// Items that are not numbers are dropped, not replaced: [0 0 /X 792] gives three values. A caller
// expecting a fixed count, as for a rectangle, has to check the size.
std::vector<double> numbers(const Object& array) {
    std::vector<double> out;
    for (const Object& e : elements(array))
        if (auto n = asNumber(e)) out.push_back(*n);
    return out;
}

std::optional<Object> resource(const Object& resources, std::string_view category,
                               std::string_view resourceName) {
    // Two lookups, first the category and then the name within it, for example "Font" and then
    // "F1".
    auto cat = dictionary(resources, category);
    return cat ? entry(*cat, resourceName) : std::nullopt;
}

// Looks in `d` first, then climbs through Parent until `accept` takes a value; a rejected value
// does not end the search. `maxDictionaries` includes `d` itself, so 1 looks no further than the
// start.
std::optional<Object> inherited(const Object& d, std::string_view key,
                                const std::function<bool(const Object&)>& accept,
                                int maxDictionaries) {
    return orElse<std::optional<Object>>(std::nullopt, [&]() -> std::optional<Object> {
        ObjectSet seen;
        std::optional<Object> node = asDictionary(d);
        for (int i = 0; node && i < maxDictionaries; ++i) {
            // A Parent chain that loops returns to a dictionary already seen, and the search ends
            // there.
            if (!seen.insert(identity(*node)).second) break;
            if (auto v = entry(*node, key); v && accept(*v)) return v;
            node = dictionary(*node, "Parent");
        }
        return std::nullopt;
    });
}

// ---------------------------------------------------------------------------
// Streams

namespace {

// Decoded bytes held before a stream is known to fit its bound.
constexpr std::size_t kMaxHeldUnmeasured = 8u << 20;

// Keeps what it is given up to `hold` bytes; beyond that it lets go of what
// it kept and only counts, up to `limit` (then it throws).
class BoundedSink : public Pipeline {
public:
    // Writes into the caller's string by reference, so that string must outlive the sink.
    BoundedSink(std::string& out, std::size_t limit, std::size_t hold)
        : Pipeline("bounded sink", nullptr), out_(out), limit_(limit), hold_(hold) {}
    void write(unsigned char const* data, size_t len) override {
        // After an overflow, further writes are ignored, so no second exception is thrown should
        // the pipeline be called again.
        if (overflow_) return;
        // seen_ never exceeds limit_, so the subtraction cannot wrap. With a limit of 100 and 90
        // bytes seen, a block of 20 is refused because only 10 are left.
        if (len > limit_ - seen_) {
            overflow_ = true;
            throw base::DataError("stream data beyond the limit");
        }
        seen_ += len;
        if (seen_ > hold_) {
            // Swapping with an empty string gives the memory back, which clear() need not do.
            if (!out_.empty()) std::string().swap(out_);
            return;
        }
        out_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    bool overflow() const { return overflow_; }
    // Every byte seen was kept.
    bool whole() const { return seen_ <= hold_; }
    std::size_t seen() const { return seen_; }

private:
    std::string& out_;
    std::size_t limit_;
    std::size_t hold_;
    std::size_t seen_ = 0;
    bool overflow_ = false;
};

// Decodes s within maxBytes into out, as decodeStream does, at `level`;
// `attempted` tells whether qpdf decoded the filters.
StreamDecoding decodeInto(Object s, std::size_t maxBytes, std::string& out, bool keep,
                          qpdf_stream_decode_level_e level, bool& attempted) {
    // The sink's exception ends decoding early and reaches this point as false. The overflow flag
    // then separates data beyond the limit from data that cannot be read.
    auto pass = [&](BoundedSink& sink) {
        const bool piped = orElse(false, [&] {
            return s.pipeStreamData(&sink, &attempted, 0, level, /*suppress_warnings=*/true, /*will_retry=*/false);
        });
        if (piped && !sink.overflow()) return StreamDecoding::ok;
        return sink.overflow() ? StreamDecoding::over : StreamDecoding::unreadable;
    };
    out.clear();
    if (!s.isInitialized() || !s.isStream()) return StreamDecoding::unreadable;
    // Without `keep` the hold is 0, so the pass only counts bytes.
    BoundedSink sink(out, maxBytes, keep ? std::min(maxBytes, kMaxHeldUnmeasured) : 0);
    const StreamDecoding measured = pass(sink);
    // One pass is enough when it failed, when only the size was wanted, or when everything fitted
    // in the hold. A 20 MiB stream with a 64 MiB bound goes on: the first pass let go of its bytes
    // after 8 MiB but counted all 20.
    if (measured != StreamDecoding::ok || !keep || sink.whole()) {
        if (!keep || measured != StreamDecoding::ok) std::string().swap(out);
        return measured;
    }
    // Larger than what is held unmeasured, and within the bound: read again,
    // whole.
    const std::size_t size = sink.seen();
    // `out` is empty again at this point, and the exact size is now known, so it is reserved once.
    out.reserve(size);
    // Limit and hold are both the measured size, so a second pass that yields more than the first
    // is reported as over.
    BoundedSink again(out, size, size);
    const StreamDecoding whole = pass(again);
    if (whole != StreamDecoding::ok) std::string().swap(out);
    return whole;
}

}  // namespace

// `attempted` is not passed on, so ok does not say whether the filters were decoded. streamData
// checks that, and measureStream does on request.
StreamDecoding decodeStream(const Object& stream, std::size_t maxBytes, std::string& out, bool keep) {
    const StreamDecoding decoded = orElse(StreamDecoding::unreadable, [&] {
        bool attempted = false;
        return decodeInto(stream, maxBytes, out, keep, qpdf_dl_specialized, attempted);
    });
    if (decoded == StreamDecoding::unreadable) out.clear();
    return decoded;
}

namespace {

// Whether data that qpdf passed on without `attempted` decoding is decoded
// all the same: the stream names no filter.
bool unfiltered(const Object& stream, bool attempted) {
    if (attempted) return true;
    Object dict = Object(stream).getDict();
    // An empty Filter array counts as no filter. `has` is tested first, so the entry is present
    // when it is dereferenced.
    return !has(dict, "Filter") || (isArray(*entry(dict, "Filter")) && elements(*entry(dict, "Filter")).empty());
}

}  // namespace

// Data over the limit, unreadable data and data left encoded all give nothing; call decodeStream
// or measureStream to tell over from unreadable.
std::optional<std::string> streamData(const Object& stream, std::size_t maxBytes, bool specialized) {
    return orElse<std::optional<std::string>>(std::nullopt, [&]() -> std::optional<std::string> {
        std::string out;
        bool attempted = false;
        const qpdf_stream_decode_level_e level = specialized ? qpdf_dl_specialized : qpdf_dl_generalized;
        if (decodeInto(stream, maxBytes, out, true, level, attempted) != StreamDecoding::ok) return std::nullopt;
        // Filters qpdf does not decode at this level leave the data encoded.
        if (!unfiltered(stream, attempted)) return std::nullopt;
        return out;
    });
}

// Decodes without keeping any bytes, so even a large stream costs little memory. With `allFilters`
// false, ok may refer to the size of data that is still encoded; with it true, such a stream is
// reported as unreadable.
StreamDecoding measureStream(const Object& stream, std::size_t maxBytes, bool specialized, bool allFilters) {
    try {
        std::string none;
        bool attempted = false;
        const qpdf_stream_decode_level_e level = specialized ? qpdf_dl_specialized : qpdf_dl_generalized;
        const StreamDecoding d = decodeInto(stream, maxBytes, none, false, level, attempted);
        if (d == StreamDecoding::ok && allFilters && !unfiltered(stream, attempted)) return StreamDecoding::unreadable;
        return d;
    } catch (...) {
        base::passOnFaults();
        return StreamDecoding::unreadable;
    }
}

}  // namespace plenwick::pdf
