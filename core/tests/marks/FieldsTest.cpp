/*
 * Checks how a form field's value, its format script and its drawn appearance are weighed against
 * each other. The first tests work on plain strings: a script is parsed into a format, then a
 * value is compared with the shown text, with or without such a script. The later ones build small
 * PDFs in memory, write them out and open them again, so that verdicts and inherited attributes
 * are read from parsed objects. The last test shares one reading allowance across several fields,
 * so the order of its calls decides which verdicts come out.
 */
#include "pdf/marks/Fields.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "platform/pdf/PdfDocument.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;
using namespace plenwick::fields;
using fixtures::PdfBuilder;
using Format = FieldFormat;

// ---------------------------------------------------------------------------
// Format scripts

TEST(FieldFormat, ParsesTheStandardCalls) {
    // The currency text and the decimals survive parsing, as does the separator style in second
    // place. The last argument of Format::number is false for a number and true for a percentage.
    EXPECT_EQ(Format::parse("AFNumber_Format(2, 0, 0, 0, '$', true);"), Format::number(2, 0, "$", false));
    EXPECT_EQ(Format::parse("  AFPercent_Format(1, 0)  "), Format::number(1, 0, "", true));
    // Arguments left off the end count as zero or empty, so a single argument is enough.
    EXPECT_EQ(Format::parse("AFNumber_Format(0)"), Format::number(0, 0, "", false));
    EXPECT_EQ(Format::parse("AFDate_FormatEx(\"dd/mm/yyyy\")"), Format::date("dd/mm/yyyy"));
    // An indexed date call becomes the same format as its spelled-out pattern, so later comparison
    // needs only one form.
    EXPECT_EQ(Format::parse("AFDate_Format(7)"), Format::date("yy-mm-dd"));
    EXPECT_EQ(Format::parse("AFSpecial_Format(2)"), Format::special());
    // A comma inside quotes belongs to the argument.
    EXPECT_EQ(Format::parse("AFNumber_Format(2, 0, 0, 0, ' ,EUR', false)"), Format::number(2, 0, ",EUR", false));  // trimmed after the quotes go
}

TEST(FieldFormat, RefusesWhatCannotBeShownFromText) {
    // Negative styles 1 and 3 are refused while style 2 is accepted by the cases below. The other
    // refusals cover an arbitrary mask, a date index, a decimal count or a separator style out of
    // range, a second call after a valid first one, an empty script and an argument that isn't a
    // number. Each must give nullopt, not a format with defaults.
    for (const char* script : {"AFNumber_Format(0, 0, 1, 0, '', true)", "AFNumber_Format(0, 0, 3, 0, '', true)",
                               "AFSpecial_FormatEx(\"999\")", "AFDate_Format(14)", "AFNumber_Format(11, 0)",
                               "AFNumber_Format(2, 5)", "AFNumber_Format(2); AFNumber_Format(2)",
                               "event.value = 1", "", "AFNumber_Format(x)"})
        EXPECT_EQ(Format::parse(script), std::nullopt) << script;
}

// ---------------------------------------------------------------------------
// Value and appearance

struct MatchCase {
    // The strings are borrowed, not copied, so whatever they point to must live until the tests
    // have run.
    const char* value;
    const char* shown;
    const char* script;  // null: no script
    bool matches;
};

// Without it GoogleTest prints a case as its bytes, padding included, which
// memcheck reports as reads of uninitialised memory.
void PrintTo(const MatchCase& c, std::ostream* out) {
    *out << c.value << " / " << c.shown << " / " << (c.script ? c.script : "-") << " / " << c.matches;
}

class ValueMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ValueMatches, AsReadersShowIt) {
    const MatchCase& c = GetParam();
    // A null script has to become an empty optional, since building a std::string from a null
    // pointer is undefined. It also keeps "no script" apart from an empty script.
    std::optional<std::string> script;
    if (c.script) script = c.script;
    EXPECT_EQ(valueMatches(c.value, c.shown, script), c.matches)
        << c.value << " / " << c.shown << " / " << (c.script ? c.script : "-");
}

// Numbers a double cannot hold (std::stod throws out_of_range on them).
const std::string kBeyondDouble = "1" + std::string(400, '0');
// This is 10 to the power -401, below the smallest positive double, while the string above is 10
// to the power 400, past the largest. Both have static storage, so the c_str() pointers in the
// cases stay valid.
const std::string kBelowDouble = "0." + std::string(400, '0') + "1";

// With two decimals and separator style 0, 1234.5 reads as 1,234.50. The commas may be missing but
// not misplaced, and the final zero is required. Under negative style 2, -3 may appear as (3) or
// -3, but not with both marks or with neither. A percentage is scaled first, so 0.125 becomes
// 12.5%, and -0.004 rounds to 0.00 without a minus sign. Identical texts still fail when the value
// can't be read under the format, as with abc, the sixteen-digit number or a date with a time.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueMatches,
    ::testing::Values(
        MatchCase{"Smith", "SMITH", nullptr, true}, MatchCase{"Smith", "Jones", nullptr, false},
        MatchCase{"", "", nullptr, false},
        MatchCase{"1234.5", "$1,234.50", "AFNumber_Format(2, 0, 0, 0, '$', true)", true},
        MatchCase{"1234.5", "$1234.50", "AFNumber_Format(2, 0, 0, 0, '$', true)", true},
        MatchCase{"1234.5", "$1,23,4.50", "AFNumber_Format(2, 0, 0, 0, '$', true)", false},
        MatchCase{"1234.5", "$1,234.5", "AFNumber_Format(2, 0, 0, 0, '$', true)", false},
        MatchCase{"1234.5", "1.234,50 EUR", "AFNumber_Format(2, 2, 0, 0, 'EUR', false)", true},
        MatchCase{"-3", "(3)", "AFNumber_Format(0, 0, 2, 0, '', true)", true},
        MatchCase{"-3", "-3", "AFNumber_Format(0, 0, 2, 0, '', true)", true},
        MatchCase{"-3", "3", "AFNumber_Format(0, 0, 2, 0, '', true)", false},
        MatchCase{"-3", "-(3)", "AFNumber_Format(0, 0, 2, 0, '', true)", false},
        MatchCase{"-3", "(3)", "AFNumber_Format(0, 0, 1, 0, '', true)", false},
        MatchCase{"0.125", "12.5%", "AFPercent_Format(1, 0)", true},
        MatchCase{"0.125", "12.5", "AFPercent_Format(1, 0)", false},
        MatchCase{"5", "5%", "AFNumber_Format(0, 0)", false},
        MatchCase{"-0.004", "0.00", "AFNumber_Format(2, 0, 0, 0, '', true)", true},
        MatchCase{"-0.004", "-0.00", "AFNumber_Format(2, 0, 0, 0, '', true)", false},
        MatchCase{"1234567890123456", "1234567890123456", "AFNumber_Format(0, 1)", false},
        // Beyond what a double holds, either way: no match, and no fault.
        MatchCase{kBeyondDouble.c_str(), "1", "AFNumber_Format(0, 0, 0, 0, '', true)", false},
        MatchCase{kBelowDouble.c_str(), "0", "AFNumber_Format(0, 0, 0, 0, '', true)", false},
        MatchCase{"abc", "abc", "AFNumber_Format(0, 1)", false},
        MatchCase{"3/7/24", "03/07/24", "AFDate_FormatEx('mm/dd/yy')", true},
        MatchCase{"3/7/24", "3/7/24", "AFDate_FormatEx('mm/dd/yy')", false},
        MatchCase{"2024-03-07", "24-03-07", "AFDate_Format(7)", true},
        MatchCase{"3/7/2024", "Mar 7, 2024", "AFDate_Format(10)", true},
        MatchCase{"3/7/2024", "March 7, 2024", "AFDate_Format(10)", true},
        MatchCase{"3/7/2024", "Mar. 7, 2024", "AFDate_Format(10)", true},
        MatchCase{"3/7/2024", "Marc 7, 2024", "AFDate_Format(10)", false},
        MatchCase{"3/7/2024", "3 7, 2024", "AFDate_Format(10)", false},
        MatchCase{"3/7", "3/7", "AFDate_Format(0)", false},
        MatchCase{"3/7/24 10:00", "3/7/24 10:00", "AFDate_Format(12)", false},
        MatchCase{"29/02/2023", "29/02/23", "AFDate_FormatEx('dd/mm/yy')", false},
        MatchCase{"Smith", "SMITH", "AFSpecial_Format(0)", true}));

TEST(ParseDate, TwoDigitShownYearsAllowFebruary29) {
    // With true, the year stays 23 as written. Its century is unknown, so February 29 can't be
    // ruled out.
    EXPECT_EQ(parseDate("29/02/23", "dd/mm/yy", true), (Date{23, 2, 29}));
    // With false, the full year is known, and 2023 is not a leap year. The yy pattern accepts four
    // digits here, and two digits are given a century, so 99 becomes 1999.
    EXPECT_EQ(parseDate("29/02/2023", "dd/mm/yy", false), std::nullopt);
    EXPECT_EQ(parseDate("29/02/2024", "dd/mm/yy", false), (Date{2024, 2, 29}));
    EXPECT_EQ(parseDate("7/3/99", "d/m/yy", false), (Date{1999, 3, 7}));
    EXPECT_EQ(parseDate("31/4/99", "d/m/yy", false), std::nullopt);
    EXPECT_EQ(parseDate("1/1/99", "d/m/yy HH", false), std::nullopt);
}

TEST(LetterKey, KeepsLettersAndDigitsUpperCased) {
    EXPECT_EQ(letterKey("Smith-Jones, 3rd"), "SMITHJONES3RD");
    // Upper-casing must work on characters and not on single bytes, because ü takes more than one
    // byte in UTF-8.
    EXPECT_EQ(letterKey("Müller"), "MÜLLER");
    // Mask characters leave an empty key, so a masked password has no letters to compare.
    EXPECT_EQ(letterKey("•••• ***"), "");
}

// ---------------------------------------------------------------------------
// Verdicts on widgets in a file

namespace {

// The appearance streams select /Helv, and this resource dictionary is where that name leads to a
// font and an encoding for turning the string's codes back into text.
const char* kFont = "<< /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                    "/Encoding /WinAnsiEncoding >> >> >>";

// A page with one text-field widget. shown: the appearance's text (none: no
// appearance); extra: further widget entries (/V, /Ff, /AA...).
struct FieldDoc {
    // Declared before the handles taken from it, so it is destroyed after them.
    std::unique_ptr<pdf::Document> doc;
    pdf::Object widget, page;

    // The extra entries come last in the widget dictionary, which lets a test replace one written
    // earlier, such as /T.
    FieldDoc(std::optional<std::string> shown, const std::string& extra) {
        PdfBuilder b;
        std::string ap;
        if (shown) {
            // The text goes unescaped into a PDF literal string, so a lone parenthesis or a
            // backslash in it would change the syntax.
            auto s = b.addStream("/Tx BMC BT /Helv 10 Tf 2 5 Td (" + *shown + ") Tj ET EMC",
                                 std::string("<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources ") + kFont +
                                     " >>");
            // Only a missing optional leaves out /AP. An empty string still makes an appearance,
            // one that shows no text, and the verdicts tell the two apart.
            ap = "/AP << /N " + PdfBuilder::ref(s) + " >>";
        }
        auto w = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 10 110 30] /F 4 " + ap + " " +
                       extra + " >>");
        b.addPage("", "<< >>", "/Annots [" + PdfBuilder::ref(w) + "]");
        doc = pdf::Document::open(b.write());
        page = doc->pages().at(0);
        widget = pdf::elements(*pdf::array(page, "Annots")).at(0);
    }
    FieldVerdict verdict(bool needsAppearances) {
        return fieldVerdict(widget, page, appearanceStream(widget), needsAppearances);
    }
};

struct VerdictCase {
    const char* name;
    std::optional<std::string> shown;
    std::string extra;
    bool needsAppearances;
    FieldVerdict verdict;
};

}  // namespace

TEST(FieldVerdict, Cases) {
    // The doubled backslash puts \( into the PDF, which reads back as a plain parenthesis inside
    // the literal string.
    const std::string number = "/AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, '', true\\)) >> >>";
    // The first call alone would turn 12 into 12.00, but the /Next action could change the result
    // again, so the matching text is not enough.
    const std::string chained =
        "/AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2\\)) /Next << /S /JavaScript /JS (x) >> >> >>";
    // 8192 is 1 << 13, the password flag of a text field. Such a field is judged even when
    // needsAppearances is false: a value with no appearance, or shown in clear, is secret, while
    // asterisks lead to drawAppearance. For the ordinary fields here, false means the stored look
    // is used, so Jones over Smith is fine. With true, the look is rebuilt from the value, so the
    // same letters give drawAppearance and other letters give unsure.
    const VerdictCase cases[] = {
        {"password, no appearance", std::nullopt, "/V (abc) /Ff 8192", false, FieldVerdict::secret},
        {"empty password, no appearance", std::nullopt, "/Ff 8192", false, FieldVerdict::fine},
        {"password shown as asterisks", "***", "/V (abc) /Ff 8192", false, FieldVerdict::drawAppearance},
        {"password shown in clear", "abc", "/V (abc) /Ff 8192", false, FieldVerdict::secret},
        {"no value", "Jones", "", true, FieldVerdict::fine},
        {"stored appearance is used", "Jones", "/V (Smith)", false, FieldVerdict::fine},
        {"same letters", "SMITH", "/V (Smith)", true, FieldVerdict::drawAppearance},
        {"other text", "Jones", "/V (Smith)", true, FieldVerdict::unsure},
        {"empty appearance", "", "/V (Smith)", true, FieldVerdict::fine},
        {"script, no appearance", std::nullopt, "/V (12) " + number, true, FieldVerdict::unsure},
        {"no script, no appearance", std::nullopt, "/V (12)", true, FieldVerdict::fine},
        {"script matches", "12.00", "/V (12) " + number, true, FieldVerdict::drawAppearance},
        {"script, empty appearance", "", "/V (12) " + number, true, FieldVerdict::unsure},
        {"chained format action", "12.00", "/V (12) " + chained, true, FieldVerdict::unsure},
        {"inherited value and flags", "***",
         "/Parent << /T (outer) /V (abc) /Ff 8192 /AA << >> >>", false, FieldVerdict::drawAppearance},
    };
    for (const auto& c : cases) {
        // A fresh document for each case keeps one widget's entries from reaching the next.
        FieldDoc d(c.shown, c.extra);
        EXPECT_EQ(d.verdict(c.needsAppearances), c.verdict) << c.name;
    }
}

TEST(FieldAttributes, InheritedThroughTheFieldTree) {
    // The later /T replaces the fixture's own. The name is joined from the outermost field
    // inwards: FEFF marks UTF-16, 0041 and 00E9 give Aé, and the empty /T in the middle adds
    // neither text nor a dot.
    FieldDoc d("x", "/T (last) /Parent << /T () /Parent << /T <FEFF004100E9> /FT /Tx /V /Yes "
                    "/AA << /F << /JS (AFSpecial_Format\\(0\\)) >> >> >> >>");
    EXPECT_EQ(fieldName(d.widget), "Aé.last");
    EXPECT_EQ(inheritedName(d.widget, "FT"), "Tx");
    EXPECT_TRUE(hasValue(d.widget));  // a name counts as a value
    EXPECT_EQ(valueText(d.widget), std::nullopt);
    EXPECT_EQ(formatScript(d.widget), "AFSpecial_Format(0)");

    // An empty string counts as no value, unlike the name /Yes above.
    FieldDoc empty(std::nullopt, "/V ()");
    EXPECT_FALSE(hasValue(empty.widget));
    EXPECT_EQ(formatScript(empty.widget), std::nullopt);
}

TEST(FieldAttributes, ParentCycleEnds) {
    PdfBuilder b;
    auto a = b.add("<< /T (a) >>");
    auto w = b.add("<< /Type /Annot /Subtype /Widget /T (w) /Rect [0 0 1 1] /Parent " + PdfBuilder::ref(a) + " >>");
    // The loop can be closed only once both objects exist, since each refers to the other. Walking
    // up from w gives a, then w again.
    a.replaceKey("/Parent", w);
    b.addPage("", "<< >>", "/Annots [" + PdfBuilder::ref(w) + "]");
    auto doc = pdf::Document::open(b.write());
    auto widget = pdf::elements(*pdf::array(doc->pages().at(0), "Annots")).at(0);
    // Each name is used once although the parents never run out. The lookup of /FT, found on
    // neither object, must also stop after one round.
    EXPECT_EQ(fieldName(widget), "a.w");
    EXPECT_EQ(inheritedName(widget, "FT"), std::nullopt);
    EXPECT_FALSE(hasValue(widget));
}

// A document's appearances are read once each, and the reads share one
// allowance of work: once it is spent, a field whose verdict needs its
// appearance is unsure (a password field too: never secret for it), while
// what was read before still counts.
TEST(AppearanceReads, OncePerAppearanceAndUnsureWhenSpent) {
    PdfBuilder b;
    auto appearance = [&](const std::string& shown, std::size_t padding = 0) {
        // Padding: drawing operators that show nothing, to make the stream long.
        std::string ops;
        while (ops.size() < padding) ops += "0 0 m 10 10 l S\n";
        // The padding line is 16 bytes, so a request for 4000 adds it 250 times ahead of the text,
        // and the default of 0 adds none.
        return b.addStream(ops + "/Tx BMC BT /Helv 10 Tf 2 5 Td (" + shown + ") Tj ET EMC",
                           std::string("<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources ") + kFont +
                               " >>");
    };
    // The three asterisk streams have equal content but are separate objects, so each one costs a
    // read of its own.
    const auto stars = appearance("***"), otherStars = appearance("***"), thirdStars = appearance("***"),
               smith = appearance("SMITH"), longClear = appearance("abc", 4000);
    std::string annots;
    // Widgets are listed in call order, so the numbers noted beside the calls below are their
    // indices in w.
    auto widget = [&](const QPDFObjectHandle& ap, const std::string& extra) {
        annots += PdfBuilder::ref(b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [10 10 110 30] /F 4 "
                                        "/AP << /N " +
                                        PdfBuilder::ref(ap) + " >> " + extra + " >>")) +
                  " ";
    };
    const std::string password = "/V (abc) /Ff 8192";
    widget(stars, password);        // 0
    widget(stars, password);        // 1: the same appearance
    widget(otherStars, password);   // 2
    widget(thirdStars, password);   // 3
    widget(smith, "/V (Smith)");    // 4: with /NeedAppearances, its look is built from the value
    widget(longClear, password);   // 5: 4000 bytes showing the password in clear
    b.addPage("", "<< >>", "/Annots [" + annots + "]");
    auto doc = pdf::Document::open(b.write());
    const pdf::Object page = doc->pages().at(0);
    const std::vector<pdf::Object> w = pdf::elements(*pdf::array(page, "Annots"));
    // The caller passes the reads object, so consecutive verdicts draw on the same allowance and
    // the same remembered results.
    auto verdict = [&](std::size_t i, AppearanceReads& reads) {
        return fieldVerdict(w[i], page, appearanceStream(w[i]), true, reads);
    };

    // Two streams' worth of work.
    AppearanceReads two(1u << 20, 2);
    EXPECT_EQ(verdict(0, two), FieldVerdict::drawAppearance);
    EXPECT_EQ(verdict(1, two), FieldVerdict::drawAppearance);
    // Widgets 0 and 1 point to one stream, so two verdicts cost a single read.
    EXPECT_EQ(two.scans(), 1u);
    EXPECT_EQ(verdict(2, two), FieldVerdict::drawAppearance);
    EXPECT_EQ(two.scans(), 2u);
    EXPECT_EQ(two.streamsLeft(), 0u);
    EXPECT_EQ(verdict(3, two), FieldVerdict::unsure);
    EXPECT_EQ(verdict(4, two), FieldVerdict::unsure);
    // This field shows its password in clear, but with no streams left that can't be known, so it
    // must not be reported as secret.
    EXPECT_EQ(verdict(5, two), FieldVerdict::unsure);
    EXPECT_EQ(verdict(0, two), FieldVerdict::drawAppearance);  // read before
    EXPECT_EQ(two.scans(), 2u);

    // With the whole allowance the same fields get their own verdicts.
    AppearanceReads all;
    const FieldVerdict expected[] = {FieldVerdict::drawAppearance, FieldVerdict::drawAppearance,
                                     FieldVerdict::drawAppearance, FieldVerdict::drawAppearance,
                                     FieldVerdict::drawAppearance, FieldVerdict::secret};
    for (std::size_t i = 0; i < w.size(); ++i) {
        EXPECT_EQ(verdict(i, all), expected[i]) << i;
        // The overload without a reads object must agree with the shared one while the allowance
        // lasts.
        EXPECT_EQ(fieldVerdict(w[i], page, appearanceStream(w[i]), true), expected[i]) << i;
    }
    // Six widgets use five different streams, and the second loop call doesn't touch this count.
    EXPECT_EQ(all.scans(), 5u);

    // Fewer bytes left than the long stream holds: it cannot be told, and is
    // unsure rather than secret; a short one still fits afterwards.
    AppearanceReads few(1000, 100);
    EXPECT_EQ(verdict(5, few), FieldVerdict::unsure);
    EXPECT_EQ(verdict(0, few), FieldVerdict::drawAppearance);
    EXPECT_EQ(verdict(5, few), FieldVerdict::unsure);
    // Three verdicts make two reads: the attempt on the long stream counts, and asking about it
    // again reuses the unsure result.
    EXPECT_EQ(few.scans(), 2u);
}
