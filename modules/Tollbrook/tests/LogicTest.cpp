#include "tollbrook/Texts.h"
#include "tollbrook/UpdateBannerLogic.h"

#include "lintelworks/PackageLanguage.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace tollbrook;
namespace L = tollbrook::UpdateBannerLogic;
using A = UpdateBannerAction;
using S = UpdateBannerStage;

TEST(UpdateBannerLogic, ActionsPerStageAndNotes) {
    struct Case {
        S stage;
        bool notes;
        std::vector<A> expected;
    };
    const Case cases[] = {
        {S::notDownloaded, true, {A::whatsNew, A::skip, A::later, A::install}},
        {S::downloaded, true, {A::whatsNew, A::skip, A::later, A::install}},
        {S::notDownloaded, false, {A::skip, A::later, A::install}},
        {S::downloaded, false, {A::skip, A::later, A::install}},
        {S::installing, true, {A::whatsNew, A::later, A::install}},
        {S::installing, false, {A::later, A::install}},
    };
    for (const auto& c : cases) EXPECT_EQ(L::actions(c.stage, c.notes), c.expected) << int(c.stage) << c.notes;
}

TEST(UpdateBannerLogic, BadgeRules) {
    const QString ours = QStringLiteral("1");
    const std::optional<QString> none;
    // badgeToSet: ours when nothing, empty or ours shows; another badge stays.
    EXPECT_EQ(L::badgeToSet(none, ours), ours);
    EXPECT_EQ(L::badgeToSet(QString(), ours), ours);
    EXPECT_EQ(L::badgeToSet(QStringLiteral("1"), ours), ours);
    EXPECT_EQ(L::badgeToSet(QStringLiteral("3"), ours), none);
    EXPECT_EQ(L::badgeToSet(QStringLiteral("!"), ours), none);
    // mayClearBadge: only our own "1".
    struct Case {
        std::optional<QString> current;
        bool weSetIt, expected;
    };
    const Case cases[] = {
        {QStringLiteral("1"), true, true},  {QStringLiteral("1"), false, false}, {QStringLiteral("2"), true, false},
        {none, true, false},                {QString(), true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(L::mayClearBadge(c.current, ours, c.weSetIt), c.expected);
}

TEST(UpdateBannerLogic, Route) {
    using R = UpdateBannerRoute;
    struct Case {
        bool user, critical, info, enabled, window;
        R expected;
    };
    const Case cases[] = {
        {false, false, false, true, true, R::banner},   {true, false, false, true, true, R::standard},
        {false, true, false, true, true, R::standard},  {false, false, true, true, true, R::standard},
        {false, false, false, false, true, R::standard}, {false, false, false, true, false, R::standard},
        {true, true, true, false, false, R::standard},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L::route(c.user, c.critical, c.info, c.enabled, c.window), c.expected)
            << c.user << c.critical << c.info << c.enabled << c.window;
}

namespace {
UpdateWindowCandidate eligible(int id, double w = 800, double h = 600) {
    UpdateWindowCandidate c;
    c.id = id;
    c.isVisible = true;
    c.canBecomeMain = true;
    c.width = w;
    c.height = h;
    return c;
}
}  // namespace

TEST(UpdateBannerLogic, Eligibility) {
    EXPECT_TRUE(L::isEligible(eligible(1, 360, 160)));
    EXPECT_FALSE(L::isEligible(eligible(1, 359, 500)));
    EXPECT_FALSE(L::isEligible(eligible(1, 500, 159)));
    const std::vector<std::pair<const char*, void (*)(UpdateWindowCandidate&)>> spoilers = {
        {"invisible", [](UpdateWindowCandidate& c) { c.isVisible = false; }},
        {"minimised", [](UpdateWindowCandidate& c) { c.isMiniaturized = true; }},
        {"cannot be main", [](UpdateWindowCandidate& c) { c.canBecomeMain = false; }},
        {"above others", [](UpdateWindowCandidate& c) { c.isNormalLevel = false; }},
        {"sheet", [](UpdateWindowCandidate& c) { c.isSheet = true; }},
        {"panel", [](UpdateWindowCandidate& c) { c.isPanel = true; }},
        {"updater's own", [](UpdateWindowCandidate& c) { c.isUpdaterWindow = true; }},
    };
    for (const auto& [name, spoil] : spoilers) {
        auto c = eligible(1);
        spoil(c);
        EXPECT_FALSE(L::isEligible(c)) << name;
    }
    auto mainOnly = eligible(1);
    mainOnly.canBecomeMain = false;
    mainOnly.isMain = true;
    EXPECT_TRUE(L::isEligible(mainOnly));
}

TEST(UpdateBannerLogic, PickWindow) {
    auto key = eligible(2);
    key.isKey = true;
    auto main = eligible(3);
    main.isMain = true;
    auto smallKey = eligible(4, 200, 200);
    smallKey.isKey = true;
    EXPECT_EQ(L::pickWindow({}), std::nullopt);
    EXPECT_EQ(L::pickWindow({eligible(1, 100, 100)}), std::nullopt);
    EXPECT_EQ(L::pickWindow({eligible(1), main, key}), 2);         // key wins
    EXPECT_EQ(L::pickWindow({eligible(1), main}), 3);              // then main
    EXPECT_EQ(L::pickWindow({smallKey, eligible(5), eligible(6)}), 5);  // then the front-most eligible
}

TEST(UpdateBannerLogic, PlacementTextAndCentre) {
    EXPECT_EQ(L::placement(true), UpdateBannerPlacement::topArea);
    EXPECT_EQ(L::placement(false), UpdateBannerPlacement::overlay);

    const std::vector<double> widths{300, 200, 80};
    struct Case {
        double available;
        int expected;
    };
    for (const Case c : {Case{500, 0}, Case{300, 0}, Case{299.5, 1}, Case{200, 1}, Case{150, 2}, Case{10, 2}})
        EXPECT_EQ(L::textAlternative(c.available, widths), c.expected) << c.available;

    struct Centre {
        QRectF frame;
        double w, h;
        QPoint expected;
    };
    const Centre centres[] = {
        {{0, 0, 800, 600}, 400, 200, {200, 200}},
        {{100, 50, 801, 601}, 400, 200, {301, 251}},  // 300.5 and 250.5: halves away from zero
        {{-101, -51, 0, 0}, 0, 0, {-101, -51}},
        {{-100, -50, 1, 1}, 0, 0, {-100, -50}},       // -99.5 -> -100, -49.5 -> -50
    };
    for (const auto& c : centres) EXPECT_EQ(L::centredOrigin(c.frame, c.w, c.h), c.expected);
}

TEST(UpdateBannerLogic, NotesText) {
    const QString para = QStringLiteral("<p>Faster  exports.</p><ul><li>One</li><li>Two &amp; three</li></ul>");
    const QString expected = QStringLiteral("Faster exports.\n\u2022 One\n\u2022 Two & three");
    EXPECT_EQ(L::notesText(para, QStringLiteral("html")), expected);
    EXPECT_EQ(L::notesText(para, std::nullopt), expected);
    EXPECT_EQ(L::notesText(para, QStringLiteral("HTML")), expected);
    // Another format: only trimmed.
    EXPECT_EQ(L::notesText(QStringLiteral("  <b>x</b> &amp;\n"), QStringLiteral("markdown")),
              QStringLiteral("<b>x</b> &amp;"));
    EXPECT_EQ(L::notesText(QString(), QStringLiteral("html")), QString());
    EXPECT_EQ(L::notesText(std::nullopt, std::nullopt), QString());

    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    const Case cases[] = {
        {u"a<script type=x>\nalert(1)\n</SCRIPT>b<style>p{}</style>c", u"abc"},
        {u"<![CDATA[kept]]>", u"kept"},
        {u"one&nbsp;&nbsp;two", u"one two"},
        {u"line<br>next<br/>last<BR />", u"line\nnext\nlast"},
        {u"<h2>Title</h2><div>Body</div>", u"Title\nBody"},
        {u"\n  \n\t\t\n\u00A0\u00A0\nx \t\u00A0 y\n", u"x y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L::notesText(QString::fromUtf16(c.in), std::nullopt), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.in).toStdString();
}

// The notes read as the bar's What's New shows them: no bidirectional control
// or zero-width character reverses or hides a word, whether written as it is
// or as a character reference, in HTML or in another format.
TEST(UpdateBannerLogic, NotesTextLeavesOutWhatLabelsDoNotShow) {
    // Each made from its code: QString::fromUtf16 would take U+FEFF for a
    // byte-order mark and drop it.
    for (const char16_t h : {u'\u202a', u'\u202b', u'\u202c', u'\u202d', u'\u202e', u'\u2066', u'\u2067',
                             u'\u2068', u'\u2069', u'\u200b', u'\u2060', u'\ufeff', u'\u200e', u'\u200f', u'\u061c'}) {
        const QString c(QChar{h});
        const QString reference = QStringLiteral("&#x%1;").arg(c.at(0).unicode(), 0, 16);
        SCOPED_TRACE(reference.toStdString());
        EXPECT_EQ(L::notesText(QStringLiteral("<p><b>Bold</b> %1Reversed link</p><p>%1</p>").arg(c), std::nullopt),
                  QStringLiteral("Bold Reversed link"));
        EXPECT_EQ(L::notesText(QStringLiteral("<p>Bold %1Reversed link</p>").arg(reference), QStringLiteral("html")),
                  QStringLiteral("Bold Reversed link"));
        EXPECT_EQ(L::notesText(QStringLiteral("%1 Plain %1text\n").arg(c), QStringLiteral("plain-text")),
                  QStringLiteral("Plain text"));
    }
}

// Every line break the bundle makes breaks a line of the notes too: VT and
// NEL never show as boxes, FF never disappears, in HTML (also written as a
// character reference) and in another format.
TEST(UpdateBannerLogic, NotesTextBreaksLinesAtEveryLineBreak) {
    for (const char16_t br : {u'\r', u'\v', u'\f', u'\u0085', u'\u2028', u'\u2029'}) {
        const QString c(QChar{br});
        const QString reference = QStringLiteral("&#x%1;").arg(c.at(0).unicode(), 0, 16);
        SCOPED_TRACE(reference.toStdString());
        EXPECT_EQ(L::notesText(QStringLiteral("<p>Faster%1exports</p>").arg(c), std::nullopt),
                  QStringLiteral("Faster\nexports"));
        EXPECT_EQ(L::notesText(QStringLiteral("<p>Faster%1exports</p>").arg(reference), QStringLiteral("html")),
                  QStringLiteral("Faster\nexports"));
        EXPECT_EQ(L::notesText(QStringLiteral("Faster%1exports").arg(c), QStringLiteral("plain-text")),
                  QStringLiteral("Faster\nexports"));
    }
    EXPECT_EQ(L::notesText(QStringLiteral("One\r\nTwo\v\fThree"), QStringLiteral("plain-text")),
              QStringLiteral("One\nTwo\n\nThree"));
    EXPECT_EQ(L::notesText(QStringLiteral("<p>One\r\nTwo\v\fThree</p>"), QStringLiteral("html")),
              QStringLiteral("One\nTwo\nThree"));
}

TEST(UpdateBannerLogic, DecodeEntities) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    const Case cases[] = {
        {u"&#8220;q&#x201d;", u"\u201Cq\u201D"},
        {u"&#X201D;", u"&#X201D;"},              // capital X stays
        {u"&#20AC;", u"&#20AC;"},                // hex letters without x stay
        {u"&#55296;", u"&#55296;"},              // a surrogate stays
        {u"&#99999999999;", u"&#99999999999;"},  // too large for 32 bits stays
        {u"&#1114112;", u"&#1114112;"},          // above U+10FFFF stays
        {u"&eacute; &LT;", u"&eacute; &LT;"},    // not in the table
        {u"&amp;lt;", u"&lt;"},
        {u"&amp;amp;", u"&amp;"},
        {u"&quot;&apos;&#39;&lt;&gt;&ndash;&mdash;&hellip;&rsquo;&lsquo;&rdquo;&ldquo;",
         u"\"''<>\u2013\u2014\u2026\u2019\u2018\u201D\u201C"},
        {u"a&nbsp;b", u"a b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L::decodeEntities(QString::fromUtf16(c.in)), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.in).toStdString();
}

TEST(UpdateBannerLogic, CompareVersions) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"1.10", "1.9", 1},
        {"1.2", "1.2.0", 0},
        {"1.2.0-beta.1", "1.2.0", -1},
        {"1.2.0-beta.2", "1.2.0-beta.10", -1},
        {"1.2.0-alpha", "1.2.0-beta", -1},
        {"1.2.0-beta", "1.2.0-beta.1", -1},
        {"1.2.0-1", "1.2.0-beta", -1},
        {"v2.0", "1.99", 1},
        {"2.0+build5", "2.0", 0},
        {"0.1", "0.1", 0},
        {"1.01", "1.1", 0},
        {"123456789012345678901234567890", "123456789012345678901234567889", 1},
        {"1.2.1", "1.2", 1},
        {"1.0", "1.0.0.1", -1},
        // Letters after the numbers make a pre-release, never a later version.
        {"1.2a", "1.10", -1},
        {"1.2a", "1.2", -1},
        {"1.0rc1", "1.0.1", -1},
        {"1.0rc1", "1.0", -1},
        {"1.0rc2", "1.0rc10", -1},
        {"1.0rc1", "1.0-rc1", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(L::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected) << c.a << " " << c.b;
        EXPECT_EQ(L::compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.expected) << c.b << " " << c.a;
    }
}

TEST(UpdateBannerLogic, ProbeStatusTable) {
    using P = L::ProbeOutcome;
    struct Case {
        std::optional<long> status;
        P expected;
    };
    const Case cases[] = {{200, P::reachable}, {204, P::reachable}, {299, P::reachable}, {405, P::reachable},
                          {501, P::reachable}, {404, P::notPublished}, {410, P::notPublished}, {300, P::failed},
                          {403, P::failed},    {500, P::failed},      {199, P::failed},      {std::nullopt, P::failed}};
    for (const auto& c : cases) EXPECT_EQ(L::probeOutcome(c.status), c.expected) << c.status.value_or(-1);
}

TEST(ModuleTexts, SpanishAndPlaceholders) {
    EXPECT_EQ(textIn(QStringLiteral("en"), "%@ %@ is available", {QStringLiteral("Plenwick"), QStringLiteral("2.0")}),
              QStringLiteral("Plenwick 2.0 is available"));
    EXPECT_EQ(textIn(QStringLiteral("es"), "%@ %@ is available", {QStringLiteral("Plenwick"), QStringLiteral("2.0")}),
              QStringLiteral("Plenwick 2.0 ya está disponible"));
    EXPECT_EQ(textIn(QStringLiteral("es"), "Not in the table"), QStringLiteral("Not in the table"));
    // Values are not scanned for placeholders again.
    EXPECT_EQ(fillPlaceholders(QStringLiteral("%@ and %@"), {QStringLiteral("%@"), QStringLiteral("b")}),
              QStringLiteral("%@ and b"));
    EXPECT_EQ(fillPlaceholders(QStringLiteral("%@ %@"), {QStringLiteral("only")}), QStringLiteral("only "));

    // The process language follows the module-language rule.
    QLocale::setDefault(QLocale(QStringLiteral("es_MX")));
    lintelworks::resetPackageLanguageForTests();
    EXPECT_EQ(text("Later"), QStringLiteral("Más tarde"));
    QLocale::setDefault(QLocale(QStringLiteral("fr_FR")));
    lintelworks::resetPackageLanguageForTests();
    EXPECT_EQ(text("Later"), QStringLiteral("Later"));
    QLocale::setDefault(QLocale::c());
    lintelworks::resetPackageLanguageForTests();
}
