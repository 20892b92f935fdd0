// The preview's status line, text for text.
#include <QLocale>

#include <clocale>

#include <gtest/gtest.h>

#include "app/views/StatusLine.h"

namespace plenwick::app {
namespace {

// The name is printed when a case fails, and the expected text is compared as UTF-8.
struct Case {
    const char* name;
    StatusFacts facts;
    const char* expected;
};

// The counts are, in order, pages, documents, index pages and blank pages: {120, 14, 2, 3} reads
// "120 pages", "14 documents", "index 2 pages" and "3 blank".
StatusFacts planned(StatusCounts counts, std::optional<double> seconds, std::int64_t pagesLeftOut = 0,
                    std::int64_t fieldsLeftOut = 0, bool building = false) {
    StatusFacts f;
    f.plan = counts;
    f.buildSeconds = seconds;
    f.pagesLeftOut = pagesLeftOut;
    f.fieldsLeftOut = fieldsLeftOut;
    f.building = building;
    return f;
}

// What was left out comes first, and an index or blank count of 0 is not mentioned. The total has
// no singular, hence "1 pages", while documents and index pages do.
TEST(StatusLine, Texts) {
    StatusFacts building;
    building.building = true;
    const Case cases[] = {
        {"no plan, no build", StatusFacts{}, ""},
        {"no plan while the first build runs", building, "Building\u2026"},
        {"one page of one document", planned({1, 1, 0, 0}, 0.2), "1 pages \u00B7 1 document \u00B7 built in 0.2 s"},
        {"every piece", planned({120, 14, 2, 3}, 1.23, 2, 1),
         "2 pages left out \u00B7 1 filled-in field can\u2019t be drawn \u00B7 120 pages \u00B7 14 documents \u00B7 "
         "index 2 pages \u00B7 3 blank \u00B7 built in 1.2 s"},
        {"one-page index, one page left out, two fields", planned({5, 2, 1, 1}, std::nullopt, 1, 2),
         "1 page left out \u00B7 2 filled-in fields can\u2019t be drawn \u00B7 5 pages \u00B7 2 documents \u00B7 "
         "index 1 page \u00B7 1 blank"},
        {"no documents, no time", planned({1, 0, 0, 0}, std::nullopt), "1 pages \u00B7 0 documents"},
        {"tiny build time", planned({3, 1, 0, 0}, 0.04), "3 pages \u00B7 1 document \u00B7 built in 0.0 s"},
        {"a newer build runs: the last counts stay", planned({3, 1, 0, 0}, 0.25, 0, 0, true),
         "3 pages \u00B7 1 document \u00B7 built in 0.2 s"},
        {"large counts without grouping", planned({123456, 2000, 0, 0}, 75.96),
         "123456 pages \u00B7 2000 documents \u00B7 built in 76.0 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(statusLine(c.facts).toStdString(), std::string(c.expected)) << c.name;
}

TEST(StatusLine, OneDecimalRoundsLikePrintfAndIgnoresTheLocale) {
    // A locale with a decimal comma must not reach the text.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // A copy, because a later setlocale call may overwrite the string the pointer leads to.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German));
    // 0.25 is exact in binary, and the tie goes to the even digit, 0.2. 0.35 is stored slightly
    // too small and gives 0.3, 0.05 slightly too large and gives 0.1.
    const std::pair<double, const char*> cases[] = {
        {0.25, "0.2"}, {0.35, "0.3"}, {0.05, "0.1"}, {0.04, "0.0"}, {1.23, "1.2"}, {2.0, "2.0"}, {9.96, "10.0"},
        {0.0, "0.0"},
    };
    for (auto [value, expected] : cases) EXPECT_EQ(oneDecimal(value).toStdString(), expected) << value;
    // Both locales hold for the whole process and would reach later tests. A failed EXPECT_EQ does
    // not leave the function, so these lines still run.
    std::setlocale(LC_NUMERIC, saved.c_str());
    QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace plenwick::app
