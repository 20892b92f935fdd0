#include "tollbrook/UpdateBannerLogic.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <string>
#include <string_view>

#include "base/Unicode.h"

namespace tollbrook::UpdateBannerLogic {

std::vector<UpdateBannerAction> actions(UpdateBannerStage stage, bool hasNotes) {
    std::vector<UpdateBannerAction> result;
    if (hasNotes) result.push_back(UpdateBannerAction::whatsNew);
    if (stage != UpdateBannerStage::installing) result.push_back(UpdateBannerAction::skip);
    result.push_back(UpdateBannerAction::later);
    result.push_back(UpdateBannerAction::install);
    return result;
}

std::optional<QString> badgeToSet(const std::optional<QString>& current, const QString& ours) {
    if (!current || current->isEmpty() || *current == ours) return ours;
    return std::nullopt;
}

bool mayClearBadge(const std::optional<QString>& current, const QString& ours, bool weSetIt) {
    return weSetIt && current && *current == ours;
}

UpdateBannerRoute route(bool userInitiated, bool critical, bool informationOnly, bool bannerEnabled, bool hasWindow) {
    if (userInitiated || critical || informationOnly) return UpdateBannerRoute::standard;
    if (!(bannerEnabled && hasWindow)) return UpdateBannerRoute::standard;
    return UpdateBannerRoute::banner;
}

bool isEligible(const UpdateWindowCandidate& w) {
    return w.isVisible && !w.isMiniaturized && (w.isMain || w.canBecomeMain) && w.isNormalLevel && !w.isSheet &&
           !w.isPanel && !w.isUpdaterWindow && w.width >= minWindowWidth && w.height >= minWindowHeight;
}

std::optional<int> pickWindow(const std::vector<UpdateWindowCandidate>& windows) {
    std::vector<const UpdateWindowCandidate*> eligible;
    for (const auto& w : windows)
        if (isEligible(w)) eligible.push_back(&w);
    if (eligible.empty()) return std::nullopt;
    for (const auto* w : eligible)
        if (w->isKey) return w->id;
    for (const auto* w : eligible)
        if (w->isMain) return w->id;
    return eligible.front()->id;
}

UpdateBannerPlacement placement(bool hasTopArea) {
    return hasTopArea ? UpdateBannerPlacement::topArea : UpdateBannerPlacement::overlay;
}

int textAlternative(double available, const std::vector<double>& widths) {
    if (widths.empty()) return 0;
    for (std::size_t i = 0; i < widths.size(); ++i)
        if (widths[i] <= available) return int(i);
    return int(widths.size()) - 1;
}

QPoint centredOrigin(const QRectF& frame, double width, double height) {
    const double x = frame.x() + frame.width() / 2 - width / 2;
    const double y = frame.y() + frame.height() / 2 - height / 2;
    return {int(std::round(x)), int(std::round(y))};  // std::round: halves away from zero
}

// ---- release notes

QString decodeEntities(const QString& text) {
    static const std::pair<const char*, char32_t> named[] = {
        {"&quot;", U'"'},      {"&apos;", U'\''},     {"&#39;", U'\''},      {"&lt;", U'<'},
        {"&gt;", U'>'},        {"&nbsp;", U' '},      {"&ndash;", U'\u2013'}, {"&mdash;", U'\u2014'},
        {"&hellip;", U'\u2026'}, {"&rsquo;", U'\u2019'}, {"&lsquo;", U'\u2018'}, {"&rdquo;", U'\u201D'},
        {"&ldquo;", U'\u201C'},
    };
    QString s = text;
    for (const auto& [ref, ch] : named) s.replace(QLatin1String(ref), QString::fromUcs4(&ch, 1));

    static const QRegularExpression numeric(QStringLiteral("&#(x?)([0-9A-Fa-f]+);"));
    QString out;
    qsizetype last = 0;
    auto it = numeric.globalMatch(s);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(s).mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        bool ok = false;
        const uint value = m.captured(2).toUInt(&ok, m.captured(1) == QLatin1String("x") ? 16 : 10);
        if (ok && value < 0x110000 && !(value >= 0xD800 && value <= 0xDFFF)) {
            const char32_t c = value;
            out += QString::fromUcs4(&c, 1);
        } else {
            out += m.captured(0);
        }
    }
    out += QStringView(s).mid(last);
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

namespace {

// The text as every label shows text from outside (base::unicode::withoutHidden):
// without control characters, bidirectional controls and zero-width
// characters; and every line break (CR LF, CR, VT, FF, NEL, LS, PS) a line
// feed, as the bundle breaks its lines at each of them, where a label would
// show VT and NEL as boxes and FF as nothing.
QString shown(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::string_view bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    const std::string kept = base::unicode::withLineFeeds(base::unicode::withoutHidden(bytes));
    QString out = kept == bytes ? text : QString::fromStdString(kept);
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

}  // namespace

QString notesText(const std::optional<QString>& description, const std::optional<QString>& format) {
    if (!description || description->isEmpty()) return {};
    if (format && format->toLower() != QLatin1String("html")) return shown(*description).trimmed();

    using RE = QRegularExpression;
    static const std::pair<RE, QString> steps[] = {
        {RE(QStringLiteral("<!\\[CDATA\\[|\\]\\]>"), RE::CaseInsensitiveOption), QString()},
        {RE(QStringLiteral("<(script|style)[^>]*>.*?</\\1>"), RE::CaseInsensitiveOption | RE::DotMatchesEverythingOption),
         QString()},
        {RE(QStringLiteral("<li[^>]*>"), RE::CaseInsensitiveOption), QStringLiteral("\n\u2022 ")},
        {RE(QStringLiteral("<br\\s*/?>"), RE::CaseInsensitiveOption), QStringLiteral("\n")},
        {RE(QStringLiteral("</(p|li|ul|ol|h[1-6]|div)>"), RE::CaseInsensitiveOption), QStringLiteral("\n")},
        {RE(QStringLiteral("<(p|h[1-6]|div)[^>]*>"), RE::CaseInsensitiveOption), QStringLiteral("\n")},
        {RE(QStringLiteral("<[^>]+>")), QString()},
    };
    QString s = *description;
    for (const auto& [re, replacement] : steps) s.replace(re, replacement);
    // After the references are decoded, so that none can bring one back.
    s = shown(decodeEntities(s));

    static const RE blanks(QStringLiteral("[ \\t\\x{00A0}]+"));
    QStringList lines;
    for (QString piece : s.split(QLatin1Char('\n'))) {
        piece.replace(blanks, QStringLiteral(" "));
        piece = piece.trimmed();
        if (!piece.isEmpty()) lines << piece;
    }
    return lines.join(QLatin1Char('\n'));
}

// ---- versions

namespace {

bool allDigits(QStringView s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Numbers of any length compare without overflow: drop leading zeros, then
// the longer is larger, then digit by digit.
int compareDigits(QStringView a, QStringView b) {
    while (a.size() > 1 && a.front() == QLatin1Char('0')) a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0')) b = b.mid(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// The next run of digits or of other characters at the front of `s`.
QStringView nextRun(QStringView s) {
    const bool digits = allDigits(s.left(1));
    qsizetype n = 1;
    while (n < s.size() && allDigits(s.mid(n, 1)) == digits) ++n;
    return s.left(n);
}

// One identifier, run by run: numbers as numbers ("rc10" > "rc2"), a number
// before a word, words by text; the shorter is first when one begins the other.
int compareIdentifier(QStringView a, QStringView b) {
    while (!a.isEmpty() && !b.isEmpty()) {
        const QStringView x = nextRun(a), y = nextRun(b);
        const bool dx = allDigits(x), dy = allDigits(y);
        int c = 0;
        if (dx && dy)
            c = compareDigits(x, y);
        else if (dx != dy)
            c = dx ? -1 : 1;
        else
            c = x.compare(y);
        if (c) return c < 0 ? -1 : 1;
        a = a.mid(x.size());
        b = b.mid(y.size());
    }
    return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? -1 : 1);
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

int compareVersions(const QString& a, const QString& b) {
    auto split = [](QString v) {
        v = v.trimmed();
        if (v.startsWith(QLatin1Char('v')) || v.startsWith(QLatin1Char('V'))) v.remove(0, 1);
        const qsizetype plus = v.indexOf(QLatin1Char('+'));
        if (plus >= 0) v.truncate(plus);  // build metadata does not order
        // The release is the leading run of numbers and dots; whatever follows
        // is a pre-release of it, with or without a "-" ("1.0rc1" like "1.0-rc1").
        qsizetype end = 0;
        while (end < v.size() && (v.at(end) == QLatin1Char('.') || (v.at(end) >= QLatin1Char('0') && v.at(end) <= QLatin1Char('9'))))
            ++end;
        QString release = v.left(end);
        while (release.endsWith(QLatin1Char('.'))) release.chop(1);
        QString pre = v.mid(end);
        if (pre.startsWith(QLatin1Char('-'))) pre.remove(0, 1);
        return std::pair{release.split(QLatin1Char('.')), end < v.size() ? pre.split(QLatin1Char('.')) : QStringList()};
    };
    const auto [mainA, preA] = split(a);
    const auto [mainB, preB] = split(b);
    const qsizetype n = std::max(mainA.size(), mainB.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString x = i < mainA.size() && !mainA[i].isEmpty() ? mainA[i] : QStringLiteral("0");
        const QString y = i < mainB.size() && !mainB[i].isEmpty() ? mainB[i] : QStringLiteral("0");
        if (const int c = compareIdentifier(x, y)) return c;
    }
    if (preA.isEmpty() != preB.isEmpty()) return preA.isEmpty() ? 1 : -1;  // the release is newer
    const qsizetype m = std::min(preA.size(), preB.size());
    for (qsizetype i = 0; i < m; ++i)
        if (const int c = compareIdentifier(preA[i], preB[i])) return c;
    return sign(int(preA.size() - preB.size()));
}

ProbeOutcome probeOutcome(std::optional<long> status) {
    if (!status) return ProbeOutcome::failed;
    if ((*status >= 200 && *status <= 299) || *status == 405 || *status == 501) return ProbeOutcome::reachable;
    if (*status == 404 || *status == 410) return ProbeOutcome::notPublished;
    return ProbeOutcome::failed;
}

}  // namespace tollbrook::UpdateBannerLogic
