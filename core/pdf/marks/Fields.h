#pragma once
// Form fields: whether a text-field widget can be drawn the way readers show
// it. A reader either draws the widget's stored appearance stream or, when
// the form asks for it (/NeedAppearances) or there is no appearance, builds
// the look from the field's value and its format action. The verdict tells
// the annotation reader what to do with the widget.
//
// Attributes are inherited through the field tree (/Parent), at most
// pdf::kMaxParentChain dictionaries. No file makes anything here throw
// (base/Faults.h): a missing or
// malformed entry yields none or the documented default, which at worst makes
// a field `unsure`.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/pdf/PdfAccess.h"

namespace plenwick {
namespace fields {

// A field's display format, from its format action.
struct FieldFormat {
    enum class Kind { date, number, special };
    Kind kind = Kind::special;
    std::string pattern;   // date: the date pattern
    int places = 0;        // number: digits after the decimal mark
    int style = 0;         // number: separator style 0...4
    std::string currency;  // number: currency text, may be empty
    bool percent = false;  // number: a percentage
    bool operator==(const FieldFormat&) const = default;

    static FieldFormat date(std::string pattern) { return {Kind::date, std::move(pattern), 0, 0, {}, false}; }
    static FieldFormat number(int places, int style, std::string currency, bool percent) {
        return {Kind::number, {}, places, style, std::move(currency), percent};
    }
    static FieldFormat special() { return {}; }

    // The format of one standard format call ("AFNumber_Format(2, 0, ...)");
    // none for anything else.
    static std::optional<FieldFormat> parse(std::string_view script);
};

enum class FieldVerdict {
    fine,            // nothing to correct: drawn the usual way
    drawAppearance,  // its appearance stream is what readers show: draw it unchanged
    secret,          // a password field whose appearance or value would print the typed text
    unsure,          // it cannot be drawn the way readers show it
};

// The 14 patterns of AFDate_Format, by index.
extern const char* const dateFormats[14];

// The appearance texts of one document's fields, each read once, and the
// work that all of the document's appearance scans may take together. Many
// widgets may share one appearance stream, and every scan may decode a large
// form: without this a small file could make the reader decode the same
// stream for each of thousands of widgets. Used with the document's lock
// held; kept with the document's annotation collection.
class AppearanceReads {
public:
    // The document's work: decoded bytes and streams, over all its scans.
    static constexpr std::size_t kMaxBytes = 256u << 20;
    static constexpr std::size_t kMaxStreams = 1u << 16;
    // Bytes of text (with its letter key) remembered; texts read beyond it
    // are not remembered and are read again (and paid for again) when asked.
    static constexpr std::size_t kMaxRemembered = 64u << 20;

    explicit AppearanceReads(std::size_t bytes = kMaxBytes, std::size_t streams = kMaxStreams)
        : bytesLeft_(bytes), streamsLeft_(streams) {}

    // What an appearance shows, with what the verdict reads from it.
    struct Shown {
        std::string text;
        std::string key;  // letterKey(text)
    };
    // shown: the stream's text as appearanceText gives it (none when that is
    // none). exhausted: the document's work ran out before the stream could be
    // read in full, so whether it can be read is not known.
    struct Read {
        bool exhausted = false;
        std::shared_ptr<const Shown> shown;
    };
    // The stream's text drawn on page, scanned at most once per stream, page
    // resources and strictness; each scan may use no more than is left of the
    // document's work (nor more than one scan's own bounds).
    Read read(const pdf::Object& stream, const pdf::Object& page, bool strict);

    // Scans run so far.
    std::size_t scans() const { return scans_; }
    std::size_t streamsLeft() const { return streamsLeft_; }

private:
    struct Key {
        pdf::ObjectKey stream, resources;
        bool strict = false;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept;
    };
    std::unordered_map<Key, Read, KeyHash> known_;
    std::size_t bytesLeft_, streamsLeft_;
    std::size_t remembered_ = 0;
    std::size_t scans_ = 0;
};

// The verdict on a text-field widget. appearance: the widget's normal
// appearance (appearanceStream), or none. reads: the document's appearance
// reads; without them the widget's appearance is read afresh.
FieldVerdict fieldVerdict(const pdf::Object& widget, const pdf::Object& page,
                          const std::optional<pdf::Object>& appearance, bool needsAppearances);
FieldVerdict fieldVerdict(const pdf::Object& widget, const pdf::Object& page,
                          const std::optional<pdf::Object>& appearance, bool needsAppearances,
                          AppearanceReads& reads);

// The field's full name: the non-empty /T texts from the outermost ancestor
// down to the widget, joined by ".".
std::string fieldName(const pdf::Object& widget);

std::optional<std::string> inheritedName(const pdf::Object& widget, std::string_view key);
std::optional<long long> inheritedInteger(const pdf::Object& widget, std::string_view key);
// The first /V of the chain is a string of at least one byte, or anything
// else that is not null.
bool hasValue(const pdf::Object& widget);
// The first /V of the chain that is a string, decoded as a text string.
std::optional<std::string> valueText(const pdf::Object& widget);
// The script of the first format action (/AA /F) on the chain: empty text
// when it cannot be read; none when there is no format action.
std::optional<std::string> formatScript(const pdf::Object& widget);

// The normal appearance stream: /AP /N when a stream, else the /N entry named
// by /AS; none otherwise.
std::optional<pdf::Object> appearanceStream(const pdf::Object& annotation);
// The text an appearance stream shows, drawn on page; none when it cannot be
// told (strict: when anything is not plainly decodable text).
std::optional<std::string> appearanceText(const pdf::Object& stream, const pdf::Object& page, bool strict);

// A PDF text string (UTF-16BE or UTF-8 with a byte-order mark, else
// PDFDocEncoding) as UTF-8.
std::string textString(std::string_view bytes);
// Upper-cased, then only the letters, marks and digits kept (UTF-8).
std::string letterKey(std::string_view text);

bool valueMatches(std::string_view value, std::string_view shown, const std::optional<std::string>& script);
bool datesMatch(std::string_view value, std::string_view shown, std::string_view pattern);
bool numbersMatch(std::string_view value, std::string_view shown, int places, int style,
                  std::string_view currency, bool percent);

struct Date {
    int year = 0, month = 0, day = 0;
    bool operator==(const Date&) const = default;
};
// A date read with a day-month-year pattern; shown: the text is what an
// appearance shows (digit counts and month names must fit the pattern).
std::optional<Date> parseDate(std::string_view text, std::string_view pattern, bool shown);

}  // namespace fields
}  // namespace plenwick
