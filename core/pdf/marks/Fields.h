#pragma once
// Form fields: whether a text-field widget can be drawn the way readers show
// it. A reader either draws the widget's stored appearance stream or, when
// the form asks for it (/NeedAppearances) or there is no appearance, builds
// the look from the field's value and its format action. The verdict tells
// the annotation reader what to do with the widget.
//
// Attributes are inherited through the field tree (/Parent), at most
// pdf::kMaxParentChain dictionaries. Nothing here throws: a missing or
// malformed entry yields none or the documented default, which at worst makes
// a field `unsure`.
#include <optional>
#include <string>
#include <string_view>

#include "pdf/FaithfulPDF.h"
#include "platform/pdf/PdfAccess.h"

namespace plenwick {

// A field's display format, from its format action.
struct FaithfulPDF::FieldFormat {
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

namespace fields {

enum class FieldVerdict {
    fine,            // nothing to correct: drawn the usual way
    drawAppearance,  // its appearance stream is what readers show: draw it unchanged
    secret,          // a password field whose appearance or value would print the typed text
    unsure,          // it cannot be drawn the way readers show it
};

// The 14 patterns of AFDate_Format, by index.
extern const char* const dateFormats[14];

// The verdict on a text-field widget. appearance: the widget's normal
// appearance (appearanceStream), or none.
FieldVerdict fieldVerdict(const pdf::Object& widget, const pdf::Object& page,
                          const std::optional<pdf::Object>& appearance, bool needsAppearances);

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
