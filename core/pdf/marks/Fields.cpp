/*
 * Judges whether the appearance of a form field shows the value the field holds. fieldVerdict
 * collects the value, flags, appearance stream and format script, has AppearanceReads scan the
 * stream for its text, and hands both texts to matches. Without a script they are compared by
 * their letters and digits alone; with one, FieldFormat::parse turns it into a date, number or
 * special format, and datesMatch or numbersMatch compares accordingly. An AppearanceReads shared
 * between calls carries remembered results and the remaining work budget from field to field. A
 * script or text that cannot be read does not count as a match.
 */
#include "pdf/marks/Fields.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include <qpdf/QUtil.hh>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/Faults.h"
#include "pdf/marks/Unicode.h"
#include "pdf/scan/ContentScan.h"

namespace plenwick {

namespace {

// ---------------------------------------------------------------------------
// Regular expressions (ICU, so that \s, \d and \W are the Unicode classes).

struct Regex {
    // Null when the expression did not compile; match then answers nothing and findAll an empty
    // list.
    std::unique_ptr<icu::RegexPattern> pattern;
    explicit Regex(const char* text) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError pe;
        pattern.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(text), pe, status));
        if (U_FAILURE(status)) pattern.reset();
    }
    // The groups of a whole match, group 0 first; none without a match.
    std::optional<std::vector<std::string>> match(std::string_view text) const {
        if (!pattern) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(u, status));
        if (U_FAILURE(status) || !m->matches(status) || U_FAILURE(status)) return std::nullopt;
        std::vector<std::string> groups;
        // A group that took no part in the match is added as an empty string, so each index stays
        // the group's number.
        for (int32_t g = 0; g <= m->groupCount(); ++g) {
            std::string s;
            m->group(g, status).toUTF8String(s);
            groups.push_back(std::move(s));
        }
        return groups;
    }
    // Every match in order, as text.
    std::vector<std::string> findAll(std::string_view text) const {
        std::vector<std::string> out;
        if (!pattern) return out;
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(u, status));
        if (U_FAILURE(status)) return out;
        // The bound on matches limits the work and memory a long text can cause.
        while (m->find(status) && U_SUCCESS(status) && out.size() < 4096) {
            std::string s;
            m->group(status).toUTF8String(s);
            out.push_back(std::move(s));
        }
        return out;
    }
};

const Regex& formatCall() {
    // The script must be exactly one such call: group 1 is the function, group 2 the raw argument
    // text. A parenthesis among the arguments, even inside quotes, or any further statement
    // prevents the match.
    static const Regex r(
        "\\s*(AFDate_FormatEx|AFDate_Format|AFNumber_Format|AFPercent_Format|AFSpecial_FormatEx|AFSpecial_Format)"
        "\\s*\\(([^()]*)\\)\\s*;?\\s*");
    return r;
}

// A decimal integer as a whole (an optional sign, then ASCII digits).
std::optional<long long> integerText(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        i = 1;
    }
    // Refuses an empty text and a lone sign. At most 18 digits keeps the sum below within a long
    // long.
    if (i >= s.size() || s.size() - i > 18) return std::nullopt;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return negative ? -v : v;
}

// True for an empty text, so a caller that needs at least one digit has to test for that itself.
bool allAsciiDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string trimSpacesAndTabs(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

// Commas inside quotes do not separate, and the quotes are dropped: 2, 0, "a,b" gives the three
// pieces 2 and 0 and a,b. Even an empty text gives one (empty) piece, which lets parse use args[0]
// without a check. Trimming comes after the quotes are gone, so it also takes blanks from the ends
// of a quoted text.
std::vector<std::string> splitArguments(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                current += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ',') {
            args.push_back(trimSpacesAndTabs(current));
            current.clear();
        } else {
            current += c;
        }
    }
    args.push_back(trimSpacesAndTabs(current));
    return args;
}

// Splits at every occurrence of sep, empty pieces kept.
std::vector<std::string> split(std::string_view s, std::string_view sep) {
    // `sep` must not be empty: find would succeed at the same place forever. numbersMatch checks
    // its grouping mark for that reason.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) break;
        out.emplace_back(s.substr(start, at - start));
        start = at + sep.size();
    }
    // What follows the last separator, perhaps nothing, so the result has at least one piece.
    out.emplace_back(s.substr(start));
    return out;
}

const char* const kMonthNames[12] = {"january", "february", "march",     "april",   "may",      "june",
                                     "july",    "august",   "september", "october", "november", "december"};
// February has its common-year length here; parseDate raises it to 29 where that applies.
const int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

// ---------------------------------------------------------------------------
// Format scripts

std::optional<fields::FieldFormat> fields::FieldFormat::parse(std::string_view script) {
    auto groups = formatCall().match(script);
    // No single recognised call means no format, which fieldVerdict turns into `unsure` for a
    // field whose value it has to compare.
    if (!groups || groups->size() < 3) return std::nullopt;
    const std::string& function = (*groups)[1];
    const std::vector<std::string> args = splitArguments((*groups)[2]);

    if (function == "AFDate_FormatEx") return date(args[0]);
    if (function == "AFDate_Format") {
        auto index = integerText(args[0]);
        // The bound follows the fourteen entries of dateFormats; index 2, for example, gives
        // "mm/dd/yy".
        if (!index || *index < 0 || *index > 13) return std::nullopt;
        return date(fields::dateFormats[*index]);
    }
    if (function == "AFSpecial_Format") return special();
    // The pattern of this function is not interpreted, so the script counts as not understood.
    if (function == "AFSpecial_FormatEx") return std::nullopt;

    auto places = integerText(args[0]);
    // numbersMatch accepts the same ranges for places (0 to 10) and style (0 to 4); the style
    // indexes its tables.
    if (!places || *places < 0 || *places > 10) return std::nullopt;
    long long style = 0;
    if (args.size() >= 2) {
        auto s = integerText(args[1]);
        if (!s || *s < 0 || *s > 4) return std::nullopt;
        style = *s;
    }
    if (function == "AFPercent_Format") return number(static_cast<int>(*places), static_cast<int>(style), "", true);
    // AFNumber_Format: negative numbers in red (styles 1 and 3) cannot be told from the text.
    if (args.size() >= 3) {
        auto negative = integerText(args[2]);
        if (negative && (*negative == 1 || *negative == 3)) return std::nullopt;
    }
    // The fifth argument is the currency text and the fourth is not used: AFNumber_Format(2, 0, 0,
    // 0, "$", true) gives two places, style 0 and "$".
    return number(static_cast<int>(*places), static_cast<int>(style), args.size() >= 5 ? args[4] : "", false);
}

namespace fields {

// The position is the argument of AFDate_Format, so the order must stay, and a change in length
// needs the bound in parse changed too.
const char* const dateFormats[14] = {"m/d",       "m/d/yy",      "mm/dd/yy",     "mm/yy",         "d-mmm",
                                     "d-mmm-yy",  "dd-mmm-yy",   "yy-mm-dd",     "mmm-yy",        "mmmm-yy",
                                     "mmm d, yyyy", "mmmm d, yyyy", "m/d/yy h:MM tt", "m/d/yy HH:MM"};

// ---------------------------------------------------------------------------
// Inherited attributes

std::optional<std::string> inheritedName(const pdf::Object& widget, std::string_view key) {
    auto v = pdf::inherited(widget, key, [](const pdf::Object& o) { return pdf::asName(o).has_value(); });
    return v ? pdf::asName(*v) : std::nullopt;
}

std::optional<long long> inheritedInteger(const pdf::Object& widget, std::string_view key) {
    auto v = pdf::inherited(widget, key, [](const pdf::Object& o) { return pdf::asInteger(o).has_value(); });
    return v ? pdf::asInteger(*v) : std::nullopt;
}

// Only a missing or null value and an empty string count as no value. A name or an array counts as
// one, although valueText has no text for it.
bool hasValue(const pdf::Object& widget) {
    auto v = pdf::inherited(widget, "V", [](const pdf::Object& o) { return !pdf::isNull(o); });
    if (!v) return false;
    if (auto s = pdf::asString(*v)) return !s->empty();
    return true;
}

std::optional<std::string> valueText(const pdf::Object& widget) {
    auto v = pdf::inherited(widget, "V", [](const pdf::Object& o) { return pdf::asString(o).has_value(); });
    if (!v) return std::nullopt;
    return textString(*pdf::asString(*v));
}

// Absent means no format action. An empty string means there is one that cannot be judged:
// FieldFormat::parse rejects the empty text, so the field ends up `unsure` rather than being
// treated as unformatted.
std::optional<std::string> formatScript(const pdf::Object& widget) {
    auto aa = pdf::inherited(widget, "AA", [](const pdf::Object& o) { return pdf::dictionary(o, "F").has_value(); });
    if (!aa) return std::nullopt;
    auto f = pdf::dictionary(*aa, "F");
    if (!f) return std::nullopt;
    // With further actions chained on, the first script alone does not tell what is shown.
    if (pdf::has(*f, "Next")) return std::string();
    if (auto js = pdf::string(*f, "JS")) return textString(*js);
    if (auto js = pdf::stream(*f, "JS")) {
        // Reads at most 1 MiB of script; more than that, or undecodable data, counts as a script
        // that cannot be judged.
        auto data = pdf::streamData(*js, 1u << 20);
        if (!data) return std::string();
        if (unicode::isValidUtf8(*data)) return *data;
        return unicode::latin1ToUtf8(*data);
    }
    return std::string();
}

// Climbs from the widget to the root and joins the names the other way round, so "city" below
// "address" gives "address.city". Nodes without a name add nothing, not even a dot.
std::string fieldName(const pdf::Object& widget) {
    std::vector<std::string> parts;
    pdf::ObjectSet seen;
    std::optional<pdf::Object> node = pdf::asDictionary(widget);
    for (int i = 0; node && i < pdf::kMaxParentChain; ++i) {
        // A node met twice means the /Parent links form a loop; the climb ends there with the
        // names gathered so far.
        if (!seen.insert(pdf::identity(*node)).second) break;
        if (auto t = pdf::string(*node, "T")) {
            std::string text = textString(*t);
            if (!text.empty()) parts.push_back(std::move(text));
        }
        node = pdf::dictionary(*node, "Parent");
    }
    std::string name;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!name.empty()) name += '.';
        name += *it;
    }
    return name;
}

// ---------------------------------------------------------------------------
// Appearances

std::optional<pdf::Object> appearanceStream(const pdf::Object& annotation) {
    // A stream at /N is used directly. Otherwise /N is a dictionary of states and /AS must name
    // one that holds a stream; there is no fallback to the field's value.
    auto ap = pdf::dictionary(annotation, "AP");
    if (!ap) return std::nullopt;
    if (auto n = pdf::stream(*ap, "N")) return n;
    auto states = pdf::dictionary(*ap, "N");
    auto as = pdf::name(annotation, "AS");
    if (!states || !as) return std::nullopt;
    return pdf::stream(*states, *as);
}

namespace {

// One scan of an appearance stream in text mode, with its work bounds, and
// the work it took.
struct Scanned {
    // Absent means the scan failed; an empty text means it succeeded and found nothing shown.
    // Callers rely on the difference.
    std::optional<std::string> text;
    std::size_t bytes = 0, streams = 0;
};

Scanned scanAppearance(const pdf::Object& stream, const std::optional<pdf::Object>& pageResources, bool strict,
                       std::size_t byteBudget, std::size_t streamBudget) {
    Scanned out;
    if (!pdf::isStream(stream)) {
        if (!strict) out.text = std::string();
        return out;
    }
    try {
        ContentScan scan;
        scan.byteBudget = byteBudget;
        scan.streamBudget = streamBudget;
        scan.text = std::string();
        scan.strict = strict;
        scan.path = {pdf::identity(stream)};
        // The stream's own resources go first, then the page's. With neither, the stream's
        // dictionary stands in, so the list always has an entry.
        if (auto own = pdf::dictionary(stream, "Resources"))
            scan.resources = {*own};
        else if (pageResources)
            scan.resources = {*pageResources};
        else
            scan.resources = {*pdf::asDictionary(stream)};
        scan.scanStream(stream, pageResources);
        // The scan counts its budgets down, so the difference is what it used: 1000 given and 400
        // left makes 600. The minimum keeps the unsigned subtraction from wrapping.
        out.bytes = byteBudget - std::min(byteBudget, scan.byteBudget);
        out.streams = streamBudget - std::min(streamBudget, scan.streamBudget);
        if (!scan.unreadable) out.text = scan.text.value_or(std::string());
    } catch (...) {
        base::passOnFaults();
        // What the scan took is not known.
        out = {std::nullopt, byteBudget, streamBudget};
    }
    return out;
}

}  // namespace

// A single reading with the full bounds and no memory. AppearanceReads::read is the counterpart
// that shares a budget and keeps results.
std::optional<std::string> appearanceText(const pdf::Object& stream, const pdf::Object& page, bool strict) {
    std::optional<pdf::Object> pageResources;
    try {
        pageResources = ContentScan::inheritedResources(page);
    } catch (...) {
        base::passOnFaults();
        return std::nullopt;
    }
    return scanAppearance(stream, pageResources, strict, ContentScan::kMaxScanBytes, ContentScan::kMaxScanStreams)
        .text;
}

// `strict` belongs to the key because the two modes can end differently for the same stream.
std::size_t AppearanceReads::KeyHash::operator()(const Key& k) const noexcept {
    const pdf::ObjectKeyHash h;
    return h(k.stream) * 31 + h(k.resources) * 7 + (k.strict ? 1 : 0);
}

AppearanceReads::Read AppearanceReads::read(const pdf::Object& stream, const pdf::Object& page, bool strict) {
    std::optional<pdf::Object> pageResources;
    try {
        pageResources = ContentScan::inheritedResources(page);
    } catch (...) {
        base::passOnFaults();
        return {};
    }
    // The page's resources are part of the key: a stream without its own takes its fonts from
    // them, so the same stream can read differently on another page.
    const Key key{pdf::identity(stream), pageResources ? pdf::identity(*pageResources) : pdf::ObjectKey{}, strict};
    // Looked up before the budget is tested, so results already known are still given once the
    // budget is used up.
    if (auto it = known_.find(key); it != known_.end()) return it->second;
    if (!pdf::isStream(stream)) {
        // Nothing to scan (as appearanceText).
        if (strict) return {};
        return {false, std::make_shared<const Shown>()};
    }
    if (bytesLeft_ == 0 || streamsLeft_ == 0) return {true, nullptr};

    // The scan gets the smaller of its own bound and what is left, so no single scan can overdraw
    // the shared budget.
    const std::size_t byteBudget = std::min(ContentScan::kMaxScanBytes, bytesLeft_);
    const std::size_t streamBudget = std::min(ContentScan::kMaxScanStreams, streamsLeft_);
    Scanned scanned = scanAppearance(stream, pageResources, strict, byteBudget, streamBudget);
    ++scans_;
    bytesLeft_ -= std::min(bytesLeft_, scanned.bytes);
    streamsLeft_ -= std::min(streamsLeft_, scanned.streams);

    Read result;
    std::size_t size = 0;
    if (scanned.text) {
        // Both the key and the size must be taken before the text is moved into the result.
        std::string letters = letterKey(*scanned.text);
        size = scanned.text->size() + letters.size();
        result.shown = std::make_shared<const Shown>(Shown{std::move(*scanned.text), std::move(letters)});
    } else if (byteBudget < ContentScan::kMaxScanBytes || streamBudget < ContentScan::kMaxScanStreams) {
        // A scan held to less than its own bounds by what was left of the
        // document's work: it may have failed only for that.
        result.exhausted = true;
    }
    // Results are kept while their total text fits the limit; a larger one is still returned but
    // scanned anew next time. Failures have size 0 and are remembered too, which spares repeating
    // them.
    if (remembered_ + size <= kMaxRemembered) {
        remembered_ += size;
        known_.emplace(key, result);
    }
    return result;
}

// qpdf recognises the encodings of PDF text strings and answers in UTF-8. A failure gives an empty
// text, which later matches nothing.
std::string textString(std::string_view bytes) {
    try {
        return QPDFObjectHandle::newString(std::string(bytes)).getUTF8Value();
    } catch (...) {
        base::passOnFaults();
        return std::string();
    }
}

// Reduces a text to its upper-case letters and digits, so spacing, punctuation and case do not
// matter in a comparison: "Ab-12 c" becomes "AB12C".
std::string letterKey(std::string_view text) {
    std::string upper = unicode::upper(text);
    std::string out;
    unicode::forEachScalar(upper, [&](char32_t c) {
        if (unicode::isAlphanumeric(c)) unicode::append(out, c);
    });
    return out;
}

// ---------------------------------------------------------------------------
// The verdict

namespace {

bool matches(std::string_view value, const AppearanceReads::Shown& shown, const std::optional<std::string>& script) {
    const std::string key = letterKey(value);
    // Two empty keys are not a match: a value such as "--" has nothing to compare by.
    const bool same = !key.empty() && key == shown.key;
    if (!script) return same;
    auto format = FieldFormat::parse(*script);
    if (!format) return false;
    switch (format->kind) {
    case FieldFormat::Kind::date:
        return datesMatch(value, shown.text, format->pattern);
    case FieldFormat::Kind::number:
        return numbersMatch(value, shown.text, format->places, format->style, format->currency, format->percent);
    case FieldFormat::Kind::special:
        // A special format only inserts punctuation as far as this comparison goes: 123456789 and
        // "12345-6789" have the same key.
        return same;
    }
    return false;
}

}  // namespace

FieldVerdict fieldVerdict(const pdf::Object& widget, const pdf::Object& page,
                          const std::optional<pdf::Object>& appearance, bool needsAppearances) {
    // A fresh budget and an empty memory for this one field; callers with many fields pass their
    // own AppearanceReads to the other overload.
    AppearanceReads reads;
    return fieldVerdict(widget, page, appearance, needsAppearances, reads);
}

FieldVerdict fieldVerdict(const pdf::Object& widget, const pdf::Object& page,
                          const std::optional<pdf::Object>& appearance, bool needsAppearances,
                          AppearanceReads& reads) {
    const bool value = hasValue(widget);
    const std::string text = valueText(widget).value_or(std::string());
    // Taken from the widget itself, while `appearance` is what the caller passes, so either can be
    // present without the other.
    const std::optional<pdf::Object> stream = appearanceStream(widget);
    const std::optional<long long> flags = inheritedInteger(widget, "Ff");

    // When the document's work for reading appearances has run out, a field
    // whose verdict needs its appearance's text is `unsure`: whether it can
    // be drawn the way readers show it is not known, so its page is left out
    // with the unsure fields named. A password field gets the same, not
    // `secret`: nothing says its appearance prints what was typed, and
    // `secret` would refuse the whole document for it.
    if (flags && (*flags & 8192)) {
        if (!appearance) return value ? FieldVerdict::secret : FieldVerdict::fine;
        if (!stream) return FieldVerdict::secret;
        // Read strictly, since an appearance that cannot be read must not pass for one that shows
        // nothing.
        const AppearanceReads::Read shown = reads.read(*stream, page, true);
        if (shown.exhausted) return FieldVerdict::unsure;
        if (!shown.shown) return FieldVerdict::secret;
        // Dots or asterisks leave an empty key, so such an appearance may be drawn. A single
        // letter or digit could belong to the password and makes it `secret`.
        return shown.shown->key.empty() ? FieldVerdict::drawAppearance : FieldVerdict::secret;
    }
    if (!value) return FieldVerdict::fine;
    // Unless the form asks for looks to be rebuilt, the appearance given is taken as it is and not
    // compared with the value.
    if (appearance && !needsAppearances) return FieldVerdict::fine;

    const std::optional<std::string> script = formatScript(widget);
    // With no stream to compare, a script leaves open how the value would be written; without one
    // the value itself is the text.
    if (!stream) return script ? FieldVerdict::unsure : FieldVerdict::fine;
    // Tested before the reading, so a script that cannot be understood costs nothing of the
    // budget.
    if (script && !FieldFormat::parse(*script)) return FieldVerdict::unsure;
    const AppearanceReads::Read shown = reads.read(*stream, page, false);
    if (shown.exhausted || !shown.shown) return FieldVerdict::unsure;
    if (matches(text, *shown.shown, script)) return FieldVerdict::drawAppearance;
    // An appearance without letters or digits contradicts nothing, so only a script makes it
    // doubtful. One that shows other text falls through to `unsure`.
    if (shown.shown->key.empty()) return script ? FieldVerdict::unsure : FieldVerdict::fine;
    return FieldVerdict::unsure;
}

bool valueMatches(std::string_view value, std::string_view shown, const std::optional<std::string>& script) {
    return matches(value, AppearanceReads::Shown{std::string(shown), letterKey(shown)}, script);
}

// ---------------------------------------------------------------------------
// Dates

std::optional<Date> parseDate(std::string_view text, std::string_view pattern, bool shown) {
    struct Run {
        char letter;
        std::size_t length;
    };
    // The pattern is cut into runs of equal letters, everything else being a separator:
    // "mm/dd/yyyy" gives m of length 2, d of 2 and y of 4.
    std::vector<Run> runs;
    for (std::size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < pattern.size() && pattern[j] == c) ++j;
        runs.push_back({c, j - i});
        i = j;
        // Ends early for patterns with a time: "m/d/yy h:MM tt" has its fourth run at h and is not
        // supported.
        if (runs.size() > 3) return std::nullopt;
    }
    // Day, month and year are all required, so "mm/yy" with its two runs is refused.
    if (runs.size() != 3) return std::nullopt;
    std::size_t mLen = 0, dLen = 0, yLen = 0;
    for (const Run& r : runs) {
        std::size_t* slot = r.letter == 'm' ? &mLen : r.letter == 'd' ? &dLen : r.letter == 'y' ? &yLen : nullptr;
        // Refuses a letter other than m, d and y, capitals included, and a letter that comes in
        // two separate runs.
        if (!slot || *slot != 0) return std::nullopt;
        *slot = r.length;
    }
    if (dLen > 2 || (yLen != 2 && yLen != 4)) return std::nullopt;

    // Cuts the text into runs of digits and runs of letters; punctuation, blanks and underscores
    // only separate.
    static const Regex pieces("\\d+|[^\\W\\d_]+");
    std::vector<std::string> digitRuns;
    std::optional<int> namedMonth;
    for (const std::string& piece : pieces.findAll(text)) {
        bool digits = true;
        unicode::forEachScalar(piece, [&](char32_t c) { digits = digits && u_isdigit(static_cast<UChar32>(c)); });
        if (digits) {
            digitRuns.push_back(piece);
            continue;
        }
        // Only one word may occur, and it must be an English month in full or its first three
        // letters: "Mar" and "march" pass, "Sept" does not.
        if (namedMonth) return std::nullopt;
        const std::string lower = unicode::lower(piece);
        for (int m = 0; m < 12; ++m) {
            const std::string_view name = kMonthNames[m];
            if (lower == name || (lower.size() == 3 && name.substr(0, 3) == lower)) {
                namedMonth = m + 1;
                break;
            }
        }
        if (!namedMonth) return std::nullopt;
    }
    // A shown date must write the month the way the pattern does, as a name for mmm or longer and
    // in digits otherwise. A stored value may use either.
    if (shown && namedMonth.has_value() != (mLen >= 3)) return std::nullopt;

    std::vector<Run> numeric;
    for (const Run& r : runs)
        if (!(r.letter == 'm' && namedMonth)) numeric.push_back(r);
    // Digit runs are paired with the pattern's parts in order, a named month being left out. For
    // "d-mmm-yy" the text "5 March 2024" leaves 5 for the day and 2024 for the year.
    if (digitRuns.size() != numeric.size()) return std::nullopt;

    int year = 0, month = namedMonth.value_or(0), day = 0;
    for (std::size_t i = 0; i < numeric.size(); ++i) {
        const std::string& digits = digitRuns[i];
        // The expression and u_isdigit also take digits of other scripts; integerText reads ASCII
        // only.
        if (!allAsciiDigits(digits)) return std::nullopt;
        auto v = integerText(digits);
        if (!v || *v > 1000000) return std::nullopt;
        const Run& r = numeric[i];
        if (shown) {
            // Shown parts must have the pattern's width: mm and dd exactly two digits, the year
            // two or four. A single m or d accepts any width, so 5 and 05 both pass.
            if ((r.letter == 'm' && r.length == 2 && digits.size() != 2) ||
                (r.letter == 'd' && r.length == 2 && digits.size() != 2) ||
                (r.letter == 'y' && digits.size() != (r.length > 2 ? 4u : 2u)))
                return std::nullopt;
        }
        (r.letter == 'y' ? year : r.letter == 'm' ? month : day) = static_cast<int>(*v);
    }
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    // A two-digit year in a value gets its century here: 49 becomes 2049 and 50 becomes 1950. A
    // shown one stays as written for datesMatch to compare.
    if (!shown && year < 100) year += year < 50 ? 2000 : 1900;
    int length = kDaysInMonth[month - 1];
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        // A shown two-digit year does not tell its century, so February 29 is let through. The
        // value's full year still goes through the leap-year rule in its own parse.
        if (leap || (shown && yLen < 3)) length = 29;
    }
    if (day > length) return std::nullopt;
    return Date{year, month, day};
}

bool datesMatch(std::string_view value, std::string_view shown, std::string_view pattern) {
    auto v = parseDate(value, pattern, false);
    auto s = parseDate(shown, pattern, true);
    if (!v || !s) return false;
    if (v->month != s->month || v->day != s->day) return false;
    // Where the pattern shows two year digits, only those of the value are compared: 2024 % 100 =
    // 24 matches "24".
    if (pattern.find("yyy") == std::string_view::npos) return s->year == v->year % 100;
    return s->year == v->year;
}

// ---------------------------------------------------------------------------
// Numbers

bool numbersMatch(std::string_view value, std::string_view shown, int places, int style,
                  std::string_view currency, bool percent) {
    // A stored number is plain: an optional minus, digits and at most one point. Exponents,
    // grouping marks and a plus sign are refused.
    static const Regex valueForm("\\s*-?(\\d+(\\.\\d*)?|\\.\\d+)\\s*");
    if (!valueForm.match(value)) return false;
    std::string compact;
    for (char c : value)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') compact += c;
    for (char c : compact)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return false;  // digits of other scripts
    double v = 0;
    try {
        std::size_t used = 0;
        v = std::stod(compact, &used);
        if (used != compact.size()) return false;
    } catch (const std::invalid_argument&) {
        return false;
    } catch (const std::out_of_range&) {
        return false;  // beyond a double
    }
    if (!std::isfinite(v)) return false;
    // Keeps `style` within the five entries of the tables below.
    if (style < 0 || style > 4 || places < 0 || places > 10) return false;

    // Indexed by style, 1234.5 with two places is written 1,234.50 for 0, 1234.50 for 1, 1.234,50
    // for 2, 1234,50 for 3 and 1'234.50 for 4.
    static const char* const kDecimal[5] = {".", ".", ",", ",", "."};
    static const char* const kGrouping[5] = {",", "", ".", "", "'"};

    std::string s = unicode::trimWhitespace(shown);
    bool negative = false, parens = false, minus = false, percentGone = false, currencyGone = false;
    // Sign, percent and currency marks can be nested in different orders, so passes repeat until
    // nothing more comes off. Each kind goes at most once, which ends the loop. "($1,234.50)"
    // loses its parentheses, then "$", and leaves 1,234.50 marked negative.
    for (bool changed = true; changed;) {
        changed = false;
        if (!parens && !minus && s.size() >= 2 && s.front() == '(' && s.back() == ')') {
            s = unicode::trimWhitespace(std::string_view(s).substr(1, s.size() - 2));
            parens = negative = changed = true;
        }
        // Parentheses and a minus exclude each other: "(-5)" keeps its minus and fails the digit
        // test below.
        if (!parens && !minus && !s.empty() && s.front() == '-') {
            s = unicode::trimWhitespace(std::string_view(s).substr(1));
            minus = negative = changed = true;
        }
        if (percent && !percentGone) {
            if (!s.empty() && s.back() == '%') {
                s = unicode::trimWhitespace(std::string_view(s).substr(0, s.size() - 1));
                percentGone = changed = true;
            } else if (!s.empty() && s.front() == '%') {
                s = unicode::trimWhitespace(std::string_view(s).substr(1));
                percentGone = changed = true;
            }
        }
        if (!currency.empty() && !currencyGone) {
            if (std::string_view(s).substr(0, currency.size()) == currency) {
                s = unicode::trimWhitespace(std::string_view(s).substr(currency.size()));
                currencyGone = changed = true;
            } else if (s.size() >= currency.size() && std::string_view(s).substr(s.size() - currency.size()) == currency) {
                s = unicode::trimWhitespace(std::string_view(s).substr(0, s.size() - currency.size()));
                currencyGone = changed = true;
            }
        }
    }
    // The percent sign is required when the format has one, while a missing currency text is
    // tolerated.
    if (percent && !percentGone) return false;

    const std::vector<std::string> pieces = split(s, kDecimal[style]);
    std::string fraction;
    if (places > 0) {
        // The number of decimals must be exact: with two places "5.50" passes and "5.5" does not.
        if (pieces.size() != 2 || pieces[1].size() != static_cast<std::size_t>(places)) return false;
        fraction = pieces[1];
    } else if (pieces.size() != 1) {
        return false;
    }
    if (!allAsciiDigits(fraction)) return false;
    std::string digits;
    const std::string_view grouping = kGrouping[style];
    // Grouping marks may be left out, but once used they must sit correctly: "1,234" passes and
    // "12,34" does not.
    if (!grouping.empty() && pieces[0].find(grouping) != std::string::npos) {
        const std::vector<std::string> groups = split(pieces[0], grouping);
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const std::size_t n = groups[i].size();
            if (i == 0 ? (n < 1 || n > 3) : n != 3) return false;
            digits += groups[i];
        }
    } else {
        digits = pieces[0];
    }
    digits += fraction;
    // Fifteen digits stay below the limit of integerText, so the dereference on the next line
    // holds, and a double represents such integers exactly.
    if (digits.empty() || digits.size() > 15 || !allAsciiDigits(digits)) return false;
    const long long n = *integerText(digits);

    // Compares integers in units of the last shown place. The value 0.256 as a percentage with one
    // place gives 0.256 × 100 × 10 = 256, the digits of "25.6%".
    const double scaled = std::fabs(v) * (percent ? 100.0 : 1.0) * std::pow(10.0, places);
    // Must come before the cast, which is undefined for a value outside long long; in this form
    // the test would also refuse a NaN.
    if (!(scaled < 1e18)) return false;
    const long long expected = static_cast<long long>(std::round(scaled));
    if (n != expected) return false;
    // The sign must agree, except that a value rounded to zero has to be shown without one: -0.001
    // with two places matches "0.00", not "-0.00".
    return negative == (v < 0 && expected != 0);
}

}  // namespace fields
}  // namespace plenwick
