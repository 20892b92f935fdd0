/*
 * Turns a bundle project into indented JSON text and back, in memory or through a file. On the way
 * out the project is checked, built into a JSON tree and printed by a writer of its own. On the
 * way in the text is parsed under a nesting limit, and the tree is then walked through small
 * wrappers that know their key path, so that a refusal can name the place. Inside the reader a
 * refusal travels as a thrown Failure, and the public functions hand back a result with a message
 * instead. Writing and reading share their limits and their rule of unique ids, so a change to one
 * side has to be made on the other.
 */
#include "model/ProjectFile.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "base/Memory.h"
#include "model/FileRead.h"
#include "model/Text.h"

namespace plenwick::ProjectFile {

using nlohmann::json;

// ---------------------------------------------------------------- encodings

std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, padding
    // included.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Three bytes make 24 bits, cut into four 6-bit indexes from the top. The bytes 4D 61 6E give
    // 19, 22, 5 and 46, which is "TWFu".
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // A single byte left over fills one index and two bits of the next, the rest being zero: 4D
    // gives 19 and 16, so "TQ==".
    if (i + 1 == bytes.size()) {
        const std::uint32_t v = bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        // Two bytes left over need three characters and one padding sign: 4D 61 gives "TWE=".
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Strict decoder: white space, missing padding or a foreign character gives nullopt. Empty text is
// valid and gives an empty vector, so a caller has to tell that apart from a failure.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::size_t padding = 0;
    // Only the last two characters are looked at here. A third '=' is not counted as padding, so
    // it reaches the lookup below and is refused.
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        for (int k = 0; k < 4; ++k) {
            // With a padding of 2 the positions 2 and 3 of the last group count as zero bits; in
            // earlier groups no position does.
            const bool pad = last && k >= 4 - static_cast<int>(padding);
            v[k] = pad ? 0 : value(text[i + k]);
            if (v[k] < 0) return std::nullopt;  // also an '=' anywhere but at the very end
        }
        const std::uint32_t bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(bits >> 16));
        // Padding says how many bytes of the last group are not real: "TQ==" yields one byte and
        // "TWE=" two.
        if (!(last && padding == 2)) out.push_back(static_cast<std::uint8_t>(bits >> 8));
        if (!(last && padding >= 1)) out.push_back(static_cast<std::uint8_t>(bits));
    }
    return out;
}

// Writes the shortest decimal text that reads back as the same double, laid out as plain digits
// for moderate sizes and with an exponent otherwise. Infinity and NaN throw, since JSON has no
// form for them.
std::string formatNumber(double value) {
    if (!std::isfinite(value)) throw std::invalid_argument("a number that is not finite cannot be written");
    // Negative zero compares equal to zero, so the sign bit has to be asked for separately.
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    // Shortest round-trip digits, closest to the value, in scientific form.
    char buf[64];
    // Without a precision argument to_chars picks the shortest digits that round-trip. 1250 comes
    // out as "1.25e+03", which is taken apart below into the digits "125" and the exponent 3.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    const bool negative = sci.front() == '-';
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exp = sci.substr(e + 1);
    // from_chars accepts a leading minus but not a plus; left in place, the plus would make it
    // fail and the exponent would stay 0.
    if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);

    const auto count = static_cast<int>(digits.size());
    std::string out = negative ? "-" : "";
    // The exponent form is for values below 0.0001 or above 2^53 in size: 0.00001 becomes "1e-05"
    // and 1e16 becomes "1e+16", the exponent having at least two digits.
    if (exponent < -4 || std::fabs(value) > 9007199254740992.0 /* 2^53 */) {
        out += digits[0];
        if (count > 1) out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    } else if (exponent < 0) {
        // 0.05 has the digit "5" and the exponent -2, so one zero goes between the point and the
        // digit.
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (exponent + 1 < count) {
        // The point falls inside the digits: 12.5 has "125" and the exponent 1, so two digits
        // stand before it.
        out += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
               digits.substr(static_cast<std::size_t>(exponent + 1));
    } else {
        // A whole number gets its trailing zeros back: "125" with the exponent 3 needs 3 + 1 - 3 =
        // 1 zero, giving "1250". No ".0" is added, so the parser later sees an integer, which
        // asNumber accepts as well.
        out += digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0');
    }
    return out;
}

// ---------------------------------------------------------------- writing

namespace {

// Appends s as a quoted JSON string. Well-formed characters are copied byte for byte, apart from
// those escaped below.
void writeString(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto length = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past the character it reads and sets c negative when the bytes are
        // ill-formed. This is why the loop header has no increment and why start is kept.
        U8_NEXT(p, i, length, c);
        if (c < 0) {  // invalid UTF-8: written as U+FFFD so that the file stays readable
            out += "\uFFFD";
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        // JSON allows the slash to be escaped but does not ask for it; both forms read back as the
        // same character.
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out.append(s.data() + start, static_cast<std::size_t>(i - start));
            }
        }
    }
    out += '"';
}

void writeIndent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// Prints v recursively, with two spaces for each level. The caller has already indented the line v
// starts on, so only the children and the closing bracket are indented here.
void writeValue(std::string& out, const json& v, int level) {
    switch (v.type()) {
    case json::value_t::object: {
        out += "{\n";
        bool first = true;
        for (const auto& [key, child] : v.items()) {  // std::map: keys in byte order
            if (!first) out += ",\n";
            first = false;
            writeIndent(out, level + 1);
            writeString(out, key);
            out += " : ";
            writeValue(out, child, level + 1);
        }
        // Written for an empty object too, which therefore shows a blank line between its braces;
        // arrays do the same.
        out += '\n';
        writeIndent(out, level);
        out += '}';
        break;
    }
    case json::value_t::array: {
        out += "[\n";
        bool first = true;
        for (const auto& child : v) {
            if (!first) out += ",\n";
            first = false;
            writeIndent(out, level + 1);
            writeValue(out, child, level + 1);
        }
        out += '\n';
        writeIndent(out, level);
        out += ']';
        break;
    }
    case json::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
    case json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case json::value_t::number_integer: out += text::decimal(v.get<std::int64_t>()); break;
    case json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case json::value_t::number_float: out += formatNumber(v.get<double>()); break;
    default: out += "null"; break;
    }
}

// Stores an enum as its raw text, which asEnum turns back through fromRawValue. Changing a raw
// text would make existing files unreadable.
template <class E> json enumText(E e) { return std::string(rawValue(e)); }

// Fixes the JSON type as a signed integer, so that writeValue prints it through text::decimal and
// not as a floating-point number.
json number(std::int64_t n) { return json(json::number_integer_t(n)); }

json toJSON(const BundleDocument& d) {
    json o = json::object();
    o["id"] = d.id.toString();
    o["title"] = d.title;
    o["date"] = d.date;
    o["fileName"] = d.fileName;
    o["kind"] = enumText(d.kind);
    o["pageCount"] = number(d.pageCount);
    // An absent optional leaves no key at all. readDocument takes a missing key as absent, so the
    // two sides agree.
    if (d.path) o["path"] = *d.path;
    if (d.bookmark) o["bookmark"] = base64Encode(*d.bookmark);
    // Kept as a floating-point value so that it is printed by formatNumber and fractions of a
    // second survive.
    if (d.modified) o["modified"] = json(json::number_float_t(d.modified->seconds));
    return o;
}

json toJSON(const BundleProject& p) {
    // The JSON library turns a braced list into an object when each entry is a pair that starts
    // with a string. An entry of another shape would turn the whole list into an array.
    json cover = {{"include", p.cover.include},     {"title", p.cover.title},
                  {"subtitle", p.cover.subtitle},   {"details", p.cover.details},
                  {"preparedBy", p.cover.preparedBy}, {"date", p.cover.date}};
    json sections = json::array();
    for (const auto& s : p.sections) {
        // Starts as an explicit array: a section without documents would otherwise be written as
        // null, which the reader refuses.
        json documents = json::array();
        for (const auto& d : s.documents) documents.push_back(toJSON(d));
        sections.push_back({{"id", s.id.toString()},
                            {"title", s.title},
                            {"divider", s.divider},
                            {"documents", std::move(documents)}});
    }
    const auto& l = p.options.labels;
    json labels = {{"format", enumText(l.format)},
                   {"prefix", l.prefix},
                   {"start", number(l.start)},
                   {"digits", number(l.digits)},
                   {"position", enumText(l.position)},
                   {"fontSize", json(json::number_float_t(l.fontSize))},
                   {"numberFrom", enumText(l.numberFrom)},
                   {"stampCover", l.stampCover},
                   {"whiteBox", l.whiteBox},
                   {"bold", l.bold}};
    const auto& t = p.options.tabs;
    json tabs = {{"style", enumText(t.style)}, {"word", t.word},
                 {"startAt", number(t.startAt)}, {"tabSheets", t.tabSheets},
                 {"stampFirstPage", t.stampFirstPage}, {"inBookmarks", t.inBookmarks}};
    const auto& o = p.options;
    json options = {{"includeIndex", o.includeIndex},
                    {"indexTitle", o.indexTitle},
                    {"indexStyle", enumText(o.indexStyle)},
                    {"showTabColumn", o.showTabColumn},
                    {"showDateColumn", o.showDateColumn},
                    {"labels", std::move(labels)},
                    {"tabs", std::move(tabs)},
                    {"paper", enumText(o.paper)},
                    {"normalize", o.normalize},
                    {"roomForLabel", o.roomForLabel},
                    {"doubleSided", o.doubleSided},
                    {"blankPageText", o.blankPageText},
                    {"keepDocumentBookmarks", o.keepDocumentBookmarks}};
    // The order of these assignments does not show in the file, because the object keeps its keys
    // sorted.
    json project = json::object();
    project["version"] = number(p.version);
    project["cover"] = std::move(cover);
    project["sections"] = std::move(sections);
    project["options"] = std::move(options);
    if (p.preset) project["preset"] = enumText(*p.preset);
    return project;
}

// A value that reading would refuse is not written either: a save must never
// produce a file that cannot be opened again.
void checkWritable(const BundleProject& p) {
    // The texts have no full stop at the end, because writeFile adds one after the message.
    auto refuse = [](const std::string& key, const std::string& what) {
        throw std::invalid_argument("the key \"" + key + "\" " + what);
    };
    // Both ends are allowed, as in Object::integer, which reads the same values back.
    auto range = [&](const std::string& key, std::int64_t v, std::int64_t lo, std::int64_t hi) {
        if (v < lo || v > hi)
            refuse(key, "holds " + text::decimal(v) + ", which is out of range (" + text::decimal(lo) + " to " +
                            text::decimal(hi) + ")");
    };
    const auto& l = p.options.labels;
    range("options.labels.start", l.start, -maxStartNumber, maxStartNumber);
    range("options.tabs.startAt", p.options.tabs.startAt, -maxStartNumber, maxStartNumber);
    // Finiteness is tested apart from the sign because infinity is greater than 0. The message
    // tests it again, since formatNumber would throw its own error for such a value.
    if (!std::isfinite(l.fontSize) || !(l.fontSize > 0))
        refuse("options.labels.fontSize",
               "holds " +
                   (std::isfinite(l.fontSize) ? formatNumber(l.fontSize) : std::string("a value that is not finite")) +
                   ", which is no font size");
    if (p.sections.size() > maxSections)
        refuse("sections", "holds more than " + std::to_string(maxSections) + " sections");
    // These run across all sections, so the limits hold for the project as a whole and a document
    // id may not recur even in another section.
    std::size_t documents = 0;
    std::int64_t pages = 0;
    std::set<Uuid> ids;
    std::set<Uuid> sectionIds;
    for (std::size_t i = 0; i < p.sections.size(); ++i) {
        // insert reports false in its second member when the id is already in the set.
        if (!sectionIds.insert(p.sections[i].id).second)
            refuse("sections[" + std::to_string(i) + "].id",
                   "holds " + p.sections[i].id.toString() + ", which another section of the project already has");
        documents += p.sections[i].documents.size();
        const std::string skey = "sections[" + std::to_string(i) + "].documents";
        if (documents > maxDocuments)
            refuse(skey, "brings the project to more than " + std::to_string(maxDocuments) + " documents");
        for (std::size_t j = 0; j < p.sections[i].documents.size(); ++j) {
            const BundleDocument& d = p.sections[i].documents[j];
            const std::string key = skey + "[" + std::to_string(j) + "]";
            if (!ids.insert(d.id).second)
                refuse(key + ".id", "holds " + d.id.toString() + ", which another document of the project already has");
            // Only the upper bound can refuse here: a zero or negative count is legal, and the
            // line below keeps it out of the total.
            range(key + ".pageCount", d.pageCount, std::numeric_limits<std::int64_t>::min(), maxPageCount);
            if (d.pageCount > 0) pages += d.pageCount;
            if (pages > maxTotalPages)
                refuse(key + ".pageCount",
                       "brings the documents to more than " + text::decimal(maxTotalPages) + " pages in all");
            // Written as a negated comparison so that NaN, for which each comparison is false, is
            // refused too.
            if (d.modified && !(std::fabs(d.modified->seconds) <= maxModifiedSeconds))
                refuse(key + ".modified", "holds a date this program cannot use");
        }
    }
}

}  // namespace

// Gives the complete text of the file, or throws std::invalid_argument when a check fails. The
// checks come first, so no text is built for a project that would be refused.
std::string encode(const BundleProject& project) {
    checkWritable(project);
    std::string out;
    writeValue(out, toJSON(project), 0);
    return out;
}

// ---------------------------------------------------------------- reading

namespace {

// Thrown to leave the nested readers at once and caught in readJSON. It does not derive from
// std::exception, so the general handlers there do not take it and its message arrives unchanged.
struct Failure {
    std::string message;
};

// A short, printable excerpt of a value for a message.
std::string excerpt(const json& v) {
    // A string is taken without its JSON quotes; other values are dumped on one line. The replace
    // handler matters because dump would otherwise throw on invalid UTF-8.
    std::string s = v.is_string() ? v.get<std::string>() : v.dump(-1, ' ', false, json::error_handler_t::replace);
    if (s.size() > 40) {
        // If a three-byte character fills bytes 39 to 41, byte 40 is a continuation byte, so the
        // cut moves back to 39 and the character is dropped whole.
        std::size_t cut = 40;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // stay on a character
        s = s.substr(0, cut) + "\u2026";
    }
    // Line breaks and other control characters become spaces, which keeps the message on one line.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return "\"" + s + "\"";
}

// Words that fit after "not" in the messages of expect. The integer and floating-point types all
// fall to the default.
std::string typeName(const json& v) {
    switch (v.type()) {
    case json::value_t::string: return "a string";
    case json::value_t::boolean: return "true or false";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    case json::value_t::null: return "null";
    default: return "a number";
    }
}

// Being noreturn, it lets asEnum and uuid end with a call to it and no return value.
[[noreturn]] void fail(const std::string& key, const std::string& what) {
    throw Failure{"The key \"" + key + "\" " + what};
}

// A top-level key gets no leading dot: "" and "cover" give "cover", then "cover" and "title" give
// "cover.title".
std::string childKey(const std::string& parent, std::string_view key) {
    return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

// One JSON object with its position in the file, for messages.
class Object {
public:
    Object(const json& value, std::string path) : v_(value), path_(std::move(path)) {}

    // Treats null like a missing key. The pointer leads into the parsed tree and lasts no longer
    // than the tree does.
    const json* optional(std::string_view key) const {
        auto it = v_.find(key);
        if (it == v_.end() || it->is_null()) return nullptr;
        return &*it;
    }

    // Unlike optional, tells a missing key from a null one in the message. On a value that is not
    // an object find gives end, so callers check the type before wrapping it.
    const json& required(std::string_view key) const {
        auto it = v_.find(key);
        if (it == v_.end()) fail(childKey(path_, key), "is missing.");
        if (it->is_null()) fail(childKey(path_, key), "is null.");
        return *it;
    }

    std::string key(std::string_view k) const { return childKey(path_, k); }

    // Passes v through when ok holds, so that a check and the read after it fit in one expression.
    static const json& expect(const json& v, bool ok, const std::string& key, std::string_view wanted) {
        if (!ok) fail(key, "must be " + std::string(wanted) + ", not " + typeName(v) + ".");
        return v;
    }

    std::string string(std::string_view k) const { return asString(required(k), key(k)); }
    // Static, for values already fetched through optional, where looking the key up again would be
    // needless.
    static std::string asString(const json& v, const std::string& key) {
        return expect(v, v.is_string(), key, "a string").get<std::string>();
    }

    bool boolean(std::string_view k) const {
        const json& v = required(k);
        return expect(v, v.is_boolean(), key(k), "true or false").get<bool>();
    }

    // A 64-bit integer within [lo, hi]. A number written with a fraction or
    // exponent is accepted when its value is a whole number.
    std::int64_t integer(std::string_view k, std::int64_t lo = std::numeric_limits<std::int64_t>::min(),
                         std::int64_t hi = std::numeric_limits<std::int64_t>::max()) const {
        const json& v = required(k);
        const std::string name = key(k);
        expect(v, v.is_number(), name, "an integer");
        std::int64_t n = 0;
        bool inRange = true;
        // This test has to come before is_number_integer, which is true for unsigned values too. A
        // value above the signed maximum would otherwise be converted without notice.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            inRange = u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            if (inRange) n = static_cast<std::int64_t>(u);
        } else if (v.is_number_integer()) {
            n = v.get<std::int64_t>();
        } else {
            const double d = v.get<double>();
            // 1e2 and 3.0 pass as 100 and 3, while 3.5 is refused.
            if (std::trunc(d) != d) fail(name, "must be an integer, not " + v.dump() + ".");
            // The limits are -2^63 and 2^63, both exact as doubles. The upper one is excluded
            // because the largest 64-bit integer is 2^63 - 1, and converting a double outside the
            // range is undefined.
            inRange = d >= -9223372036854775808.0 && d < 9223372036854775808.0;
            if (inRange) n = static_cast<std::int64_t>(d);
        }
        // Said with the one bound that was crossed.
        const std::string held = "holds " + v.dump() + ", which is ";
        // Has to come before the bounds: n is still 0 when the value did not fit, and 0 could pass
        // them.
        if (!inRange) fail(name, held + "beyond the whole numbers a project may hold.");
        if (n > hi) fail(name, held + "more than " + text::decimal(hi) + ", the largest it may hold.");
        if (n < lo) fail(name, held + "less than " + text::decimal(lo) + ", the smallest it may hold.");
        return n;
    }

    static double asNumber(const json& v, const std::string& key) {
        return expect(v, v.is_number(), key, "a number").get<double>();
    }

    template <class E> E enumeration(std::string_view k) const { return asEnum<E>(required(k), key(k)); }
    template <class E> static E asEnum(const json& v, const std::string& key) {
        const std::string text = asString(v, key);
        if (auto e = fromRawValue<E>(text)) return *e;
        std::string names;
        // Lists the accepted raw texts, separated by commas, for the message.
        for (const auto& c : EnumTable<E>::cases) names += (names.empty() ? "" : ", ") + std::string(c.raw);
        fail(key, "holds " + excerpt(v) + ", which is not one of " + names + ".");
    }

    Uuid uuid(std::string_view k) const {
        const json& v = required(k);
        if (auto id = Uuid::parse(asString(v, key(k)))) return *id;
        fail(key(k), "holds " + excerpt(v) + ", which is not an identifier.");
    }

    // The child carries the longer path, so a fault inside it is reported as, say,
    // "options.labels.start".
    Object object(std::string_view k) const {
        const json& v = required(k);
        expect(v, v.is_object(), key(k), "an object");
        return Object(v, key(k));
    }

    // Returns the bare array without a wrapper; readProject builds the indexed key of each element
    // itself.
    const json& array(std::string_view k) const {
        const json& v = required(k);
        return expect(v, v.is_array(), key(k), "an array");
    }

private:
    // A reference, not a copy: the parsed tree has to outlive each Object made from it. readJSON
    // keeps the root alive until readProject has returned.
    const json& v_;
    std::string path_;
};

// Running totals for one read. readProject makes one and hands it to each readDocument call, so
// limits and unique ids apply across sections.
struct Counts {
    std::size_t documents = 0;
    std::int64_t pages = 0;
    std::set<Uuid> ids;         // document ids met so far
    std::set<Uuid> sectionIds;  // section ids met so far
};

// Reads one document and adds it to counts. The fields are checked in the order written, so a file
// with several faults reports the first one met.
BundleDocument readDocument(const Object& o, Counts& counts) {
    BundleDocument d;
    d.id = o.uuid("id");
    // Documents are told apart by their ids: a second document with the same
    // id would have its pages printed in place of the first one's.
    if (!counts.ids.insert(d.id).second)
        fail(o.key("id"), "holds " + d.id.toString() + ", which another document of the project already has.");
    d.title = o.string("title");
    d.date = o.string("date");
    d.fileName = o.string("fileName");
    d.kind = o.enumeration<SourceKind>("kind");
    // A count of 0 or less is kept: the planner leaves that document out
    // with a warning.
    d.pageCount = o.integer("pageCount", std::numeric_limits<std::int64_t>::min(), maxPageCount);
    if (d.pageCount > 0) counts.pages += d.pageCount;  // both bounded: cannot overflow
    if (counts.pages > maxTotalPages)
        fail(o.key("pageCount"),
             "brings the documents to more than " + text::decimal(maxTotalPages) + " pages in all.");
    if (const json* v = o.optional("path")) d.path = Object::asString(*v, o.key("path"));
    if (const json* v = o.optional("bookmark")) {
        // An empty string decodes to an empty bookmark that is present, which is not the same as a
        // missing key.
        auto bytes = base64Decode(Object::asString(*v, o.key("bookmark")));
        if (!bytes) fail(o.key("bookmark"), "does not hold valid Base64.");
        d.bookmark = std::move(*bytes);
    }
    if (const json* v = o.optional("modified")) {
        const double seconds = Object::asNumber(*v, o.key("modified"));
        if (!(std::fabs(seconds) <= maxModifiedSeconds))
            fail(o.key("modified"), "holds " + v->dump() + ", which is not a date this program can use.");
        d.modified = ReferenceDate{seconds};
    }
    return d;
}

PageLabelOptions readLabels(const Object& o) {
    PageLabelOptions l;
    l.format = o.enumeration<LabelFormat>("format");
    l.prefix = o.string("prefix");
    l.start = o.integer("start", -maxStartNumber, maxStartNumber);
    // No bounds are passed, so each 64-bit value is accepted, as checkWritable accepts it when
    // saving.
    l.digits = o.integer("digits");
    l.position = o.enumeration<StampPosition>("position");
    const double size = Object::asNumber(o.required("fontSize"), o.key("fontSize"));
    if (!(size > 0)) fail(o.key("fontSize"), "holds " + o.required("fontSize").dump() + ", which is no font size.");
    // A positive size outside the bounds is quietly moved to the nearest one, not refused. Such a
    // size can be saved, but comes back changed.
    l.fontSize = std::clamp(size, minFontSize, maxFontSize);
    l.numberFrom = o.enumeration<NumberFrom>("numberFrom");
    l.stampCover = o.boolean("stampCover");
    l.whiteBox = o.boolean("whiteBox");
    l.bold = o.boolean("bold");
    return l;
}

TabOptions readTabs(const Object& o) {
    TabOptions t;
    t.style = o.enumeration<TabStyle>("style");
    t.word = o.string("word");
    // The same bounds as in checkWritable; narrowing only these would let a save produce a file
    // that is then refused.
    t.startAt = o.integer("startAt", -maxStartNumber, maxStartNumber);
    t.tabSheets = o.boolean("tabSheets");
    t.stampFirstPage = o.boolean("stampFirstPage");
    t.inBookmarks = o.boolean("inBookmarks");
    return t;
}

// Each of these keys is required, so adding one here makes files written before it unreadable
// unless it is read through optional.
BundleOptions readOptions(const Object& o) {
    BundleOptions b;
    b.includeIndex = o.boolean("includeIndex");
    b.indexTitle = o.string("indexTitle");
    b.indexStyle = o.enumeration<IndexStyle>("indexStyle");
    b.showTabColumn = o.boolean("showTabColumn");
    b.showDateColumn = o.boolean("showDateColumn");
    b.labels = readLabels(o.object("labels"));
    b.tabs = readTabs(o.object("tabs"));
    b.paper = o.enumeration<Paper>("paper");
    b.normalize = o.boolean("normalize");
    b.roomForLabel = o.boolean("roomForLabel");
    b.doubleSided = o.boolean("doubleSided");
    b.blankPageText = o.boolean("blankPageText");
    b.keepDocumentBookmarks = o.boolean("keepDocumentBookmarks");
    return b;
}

BundleProject readProject(const json& root) {
    // Thrown directly, as there is no key to name yet.
    if (!root.is_object()) throw Failure{"The file does not hold a project: its JSON is not an object."};
    // The readers ask for keys by name and never list what is there, so unknown keys are ignored
    // and are gone after the next save.
    const Object o(root, "");
    BundleProject p;
    p.version = o.integer("version");

    const Object cover = o.object("cover");
    p.cover.include = cover.boolean("include");
    p.cover.title = cover.string("title");
    p.cover.subtitle = cover.string("subtitle");
    p.cover.details = cover.string("details");
    p.cover.preparedBy = cover.string("preparedBy");
    p.cover.date = cover.string("date");

    const json& sections = o.array("sections");
    // Checked before the reserve below, so the file cannot ask for more room than the limit
    // allows.
    if (sections.size() > maxSections)
        fail("sections", "holds more than " + std::to_string(maxSections) + " sections.");
    // Drops whatever sections a default-constructed project may hold, so that the result has only
    // those of the file.
    p.sections.clear();
    p.sections.reserve(sections.size());
    Counts counts;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::string key = "sections[" + std::to_string(i) + "]";
        Object::expect(sections[i], sections[i].is_object(), key, "an object");
        const Object s(sections[i], key);
        BundleSection section;
        section.id = s.uuid("id");
        // Sections are told apart by their ids too, as documents are.
        if (!counts.sectionIds.insert(section.id).second)
            fail(s.key("id"), "holds " + section.id.toString() + ", which another section of the project already has.");
        section.title = s.string("title");
        section.divider = s.boolean("divider");
        const json& documents = s.array("documents");
        // The whole array is counted before its documents are read, so a project over the limit is
        // refused without building them.
        counts.documents += documents.size();
        if (counts.documents > maxDocuments)
            fail(s.key("documents"), "brings the project to more than " + std::to_string(maxDocuments) + " documents.");
        section.documents.reserve(documents.size());
        for (std::size_t j = 0; j < documents.size(); ++j) {
            const std::string dkey = s.key("documents") + "[" + std::to_string(j) + "]";
            Object::expect(documents[j], documents[j].is_object(), dkey, "an object");
            section.documents.push_back(readDocument(Object(documents[j], dkey), counts));
        }
        p.sections.push_back(std::move(section));
    }

    p.options = readOptions(o.object("options"));
    // The key is spelled out because preset sits at the top level, where the path is empty.
    if (const json* v = o.optional("preset")) p.preset = Object::asEnum<Preset>(*v, "preset");
    return p;
}

// Where the first byte that does not begin a well-formed UTF-8 character is;
// the text's size when there is none.
std::size_t firstInvalidUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t length = 0;
        // Some first bytes narrow this range: E0 and F0 raise the low end to shut out overlong
        // forms, ED lowers the high end to shut out surrogates, and F4 lowers it to stop at
        // U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        if (c < 0x80) length = 1;
        else if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c == 0xE0) length = 3, low = 0xA0;
        else if (c >= 0xE1 && c <= 0xEF) length = 3, high = c == 0xED ? 0x9F : 0xBF;
        else if (c == 0xF0) length = 4, low = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) length = 4;
        else if (c == 0xF4) length = 4, high = 0x8F;
        else return i;
        // A character cut off by the end of the text is reported at its first byte; the loop below
        // would otherwise read past the end.
        if (length > s.size() - i) return i;
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            // Only the second byte has the narrowed range; later ones may be anything from 80 to
            // BF.
            if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return i;
        }
        i += length;
    }
    return s.size();
}

}  // namespace

namespace {

// Text that is not JSON: a damaged project when it starts as one does, with
// an object (after a byte-order mark and white space); other bytes (a PDF,
// plain text) are no project at all.
base::Result<BundleProject, Problem> notJson(std::string_view text, std::string message) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    // Empty or blank text gives npos, which has to be ruled out before indexing.
    const bool object = start != std::string_view::npos && text[start] == '{';
    return base::unexpected(Problem{std::move(message), object});
}

// A plain character pointer, so that keeping the sentence takes no allocation; only turning it
// into a string does.
const char* const kOutOfMemory = "There isn\u2019t enough memory to read the file.";

// Runs `read` in a scope of its own (base/Memory.h): a read during which
// memory ran out says so, whatever reached us (a JSON error made of the
// failure, a value read only in part), in a sentence made before the read
// (made again after it, once the read's memory is freed, should not even
// that have been possible).
template <class Read>
ReadResult readingMemory(Read&& read) noexcept {
    base::memory::FailureScope scope;
    std::string outOfMemory;
    // The function is noexcept, so an exception other than bad_alloc would end the program. The
    // readers passed in turn those into a Problem themselves.
    try {
        outOfMemory = kOutOfMemory;
        ReadResult result = read();
        // A result is given out only when no allocation failed during the read; otherwise even one
        // that looks complete is dropped.
        if (!scope.ranOut()) return result;
    } catch (const std::bad_alloc&) {
    }
    // Still empty only if making the sentence failed before the read. Should the second attempt
    // fail too, the Problem goes out with an empty message.
    if (outOfMemory.empty()) {
        try {
            outOfMemory = kOutOfMemory;
        } catch (const std::bad_alloc&) {
        }
    }
    return base::unexpected(Problem{std::move(outOfMemory)});
}

ReadResult readJSON(std::string_view text) {
    // Declared outside the try block so that the handlers can still name the key.
    std::string lastKey;
    try {
        // The callback bounds the nesting before any deep structure is built
        // and remembers the last key, to say where malformed JSON went wrong.
        json::parser_callback_t watch = [&lastKey](int depth, json::parse_event_t event, json& parsed) {
            // The outermost value is announced at depth 0, so maxDepth levels pass and the next
            // one is refused. Throwing from the callback stops the parser at once.
            if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
                depth >= maxDepth)
                throw Failure{"The file nests its values more than " + std::to_string(maxDepth) +
                              " levels deep; a project never does."};
            if (event == json::parse_event_t::key && parsed.is_string()) lastKey = parsed.get<std::string>();
            // True keeps the value; false would make the parser discard it from the tree.
            return true;
        };
        const json root = json::parse(text.begin(), text.end(), watch);
        return readProject(root);
    } catch (const Failure& f) {
        return base::unexpected(Problem{f.message});
    } catch (const json::parse_error& e) {
        // Where, in lines and columns, and the kind of fault where it is
        // plain; never the parser's own text, which quotes the file's bytes.
        const std::size_t at = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
        std::size_t line = 1, column = 1;
        // Continuation bytes do not move the column, so it counts characters: after a two-byte
        // letter it has grown by one, not two.
        for (std::size_t i = 0; i < at; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        const std::size_t bad = firstInvalidUTF8(text);
        std::string error = "The file is not valid JSON: ";
        // Bad bytes are blamed only when they lie at or before the place where parsing stopped;
        // later ones cannot be the cause.
        if (bad < text.size() && bad <= at)
            error += "it holds bytes that are not UTF-8 text";
        else if (at >= text.size())
            error += "it ends too soon";
        else
            error += "something is wrong";
        error += " at line " + std::to_string(line) + ", column " + std::to_string(column);
        if (!lastKey.empty()) error += " (after the key " + excerpt(lastKey) + ")";
        return notJson(text, error + ".");
    } catch (const json::out_of_range&) {
        // A number beyond what the reader holds (such as 1e999).
        std::string error = "The file is not valid JSON: it holds a number too large to read";
        if (!lastKey.empty()) error += " (after the key " + excerpt(lastKey) + ")";
        return notJson(text, error + ".");
    } catch (const json::exception&) {
        // parse_error and out_of_range derive from json::exception, so their handlers have to
        // stand above this one to be reached.
        std::string error = "The file is not valid JSON";
        if (!lastKey.empty()) error += " (after the key " + excerpt(lastKey) + ")";
        return notJson(text, error + ".");
    } catch (const std::bad_alloc&) {
        throw;  // said as memory by readingMemory
    } catch (const std::exception&) {
        return base::unexpected(Problem{"The file could not be read."});
    }
}

}  // namespace

// Reads a project from text already in memory. Faults in the text and lack of memory both come
// back as a Problem; nothing is thrown.
ReadResult readText(std::string_view text) {
    return readingMemory([&] { return readJSON(text); });
}

// Same as readText for callers that want only the message; the rest of the Problem is dropped.
DecodeResult decode(std::string_view text) {
    ReadResult r = readText(text);
    if (!r) return base::unexpected(std::move(r.error().message));
    return std::move(r).value();
}

namespace {

// Loads the file up to maxFileBytes and hands the text to readText, or turns the reason it could
// not be loaded into a sentence.
ReadResult readBytes(const std::filesystem::path& path) {
    const std::string name = text::quoted(path.filename().string());
    auto bytes = readRegularFile(path, maxFileBytes);
    if (bytes) return readText(*bytes);
    using Kind = FileReadProblem::Kind;
    const FileReadProblem& problem = bytes.error();
    const auto refused = [](std::string message) { return base::unexpected(Problem{std::move(message)}); };
    // Tested before the kind, so a folder gets its own sentence whichever kind was reported with
    // it.
    if (problem.folder) return refused(name + " is a folder, not a project file.");
    switch (problem.kind) {
        case Kind::cannotOpen:
            return refused("The file " + name + " could not be opened.");
        case Kind::notRegular:
            return refused(name + " is not a regular file, so it is no project file.");
        case Kind::tooLarge:
            return refused("The file is larger than any project (" + std::to_string(maxFileBytes) + " bytes).");
        case Kind::noMemory:
            return refused(kOutOfMemory);
        // Leaves the switch for the general sentence at the end, which also serves a kind not
        // listed here.
        case Kind::cannotRead:
            break;
    }
    return refused("The file " + name + " could not be read.");
}

}  // namespace

ReadResult read(const std::filesystem::path& path) {
    // readText opens a scope of its own inside this one; the outer one also covers loading the
    // file and building the messages.
    return readingMemory([&]() -> ReadResult {
        try {
            return readBytes(path);
        } catch (const std::bad_alloc&) {
            // Passed on to readingMemory, since the handler below would otherwise report it as an
            // ordinary read failure.
            throw;
        } catch (const std::exception& e) {
            return base::unexpected(Problem{std::string("The file could not be read: ") + e.what()});
        }
    });
}

DecodeResult readFile(const std::filesystem::path& path) {
    ReadResult r = read(path);
    if (!r) return base::unexpected(std::move(r.error().message));
    return std::move(r).value();
}

// Encodes the whole project before the path is touched, so a project that is refused leaves an
// existing file as it was. Failures come back as text, not as exceptions from encode.
base::Result<void, std::string> writeFile(const std::filesystem::path& path, const BundleProject& project) {
    std::string bytes;
    try {
        bytes = encode(project);
    } catch (const std::exception& e) {
        return base::unexpected(std::string("The project could not be encoded: ") + e.what() + ".");
    }
    return base::writeFileAtomically(path, bytes);
}

}  // namespace plenwick::ProjectFile
