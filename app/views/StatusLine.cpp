/*
 * Builds the status text in two steps: the model's current values are copied into a plain struct,
 * then that struct alone is turned into words. The wording can therefore be checked with made-up
 * numbers and no model. An item that would only report zero is left out, except for the page and
 * document counts, which are given whenever there is a plan.
 */
#include "StatusLine.h"

#include <QStringList>

#include <charconv>

#include "app/model/AppModel.h"
#include "plan/BundlePlan.h"

namespace plenwick::app {

namespace {

QString count(std::int64_t n) { return QString::number(n); }  // plain decimal, no grouping

const QString dot = QStringLiteral(" \u00B7 ");

}  // namespace

QString oneDecimal(double value) {
    char buffer[400];  // room for the widest double written in fixed notation
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    // On failure the buffer's content is unspecified, so it must not be read.
    if (result.ec != std::errc{}) return QStringLiteral("?");
    // to_chars writes no terminating null; the length has to come from the end pointer it returns.
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

StatusCounts statusCounts(const BundlePlan& plan) {
    return StatusCounts{plan.pageCount(), static_cast<std::int64_t>(plan.documents.size()), plan.indexPages.count(),
                        plan.blanksAdded};
}

StatusFacts statusFacts(const AppModel& model) {
    StatusFacts facts;
    if (model.plan()) facts.plan = statusCounts(*model.plan());
    facts.building = model.building();
    facts.pagesLeftOut = model.pagesLeftOut();
    facts.fieldsLeftOut = model.fieldsLeftOut();
    facts.buildSeconds = model.buildSeconds();
    return facts;
}

QString statusLine(const StatusFacts& facts) {
    // The building flag counts only while there is no plan. With one, its counts stay on show
    // during a rebuild.
    if (!facts.plan) return facts.building ? QStringLiteral("Building\u2026") : QString();
    const StatusCounts& plan = *facts.plan;
    // What the bundle lacks comes first: a line cut short at a narrow
    // window loses its last items, never these.
    QStringList items;
    if (facts.pagesLeftOut > 0) {
        QString item = count(facts.pagesLeftOut) + QStringLiteral(" page");
        if (facts.pagesLeftOut != 1) item += QLatin1Char('s');
        items << item + QStringLiteral(" left out");
    }
    if (facts.fieldsLeftOut > 0) {
        QString item = count(facts.fieldsLeftOut) + QStringLiteral(" filled-in field");
        if (facts.fieldsLeftOut != 1) item += QLatin1Char('s');
        items << item + QStringLiteral(" can\u2019t be drawn");
    }
    // For example 12 pages, 1 document, 2 index pages, no blanks and 0.25 seconds give "12 pages ·
    // 1 document · index 2 pages · built in 0.2 s".
    items << count(plan.pages) + QStringLiteral(" pages");
    items << count(plan.documents) + QStringLiteral(" document") + (plan.documents != 1 ? QStringLiteral("s") : QString());
    if (plan.indexPages > 0)
        items << QStringLiteral("index ") + count(plan.indexPages) + QStringLiteral(" page") +
                      (plan.indexPages != 1 ? QStringLiteral("s") : QString());
    if (plan.blanks > 0) items << count(plan.blanks) + QStringLiteral(" blank");
    if (facts.buildSeconds) items << QStringLiteral("built in ") + oneDecimal(*facts.buildSeconds) + QStringLiteral(" s");
    return items.join(dot);
}

}  // namespace plenwick::app
