/*
 * Lays out a text in the width at hand, wrapping it and cutting it with an ellipsis, and paints
 * the result. Painting, `displayedText` and `heightForWidth` each ask `lines` afresh, so nothing
 * laid out is stored except the last line count. A change of text, line limit, separator or word
 * breaking calls `updateGeometry`, as does a resize that alters the line count, so that the layout
 * asks for the new height.
 */
#include "lintelworks/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

#include "lintelworks/PlainText.h"

namespace lintelworks {

namespace {

// How much of `word` fits in `width`, cut between graphemes; at least one.
qsizetype fittingPrefix(const QString& word, const QFontMetrics& fm, int width) {
    // The first grapheme is taken without measuring, so even a width of 0 yields something and a
    // word being wrapped gets shorter with each line.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
    qsizetype fits = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        if (fits > 0 && fm.horizontalAdvance(word.left(at)) > width) break;
        fits = at;
    }
    return std::max<qsizetype>(1, fits);
}

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QFrame(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& given) {
    // Cleaned before the comparison, so a text that differs only in dropped characters counts as
    // unchanged, and the string measured, painted and read out is the same.
    const QString text = shownText(given);
    if (text == text_) return;
    text_ = text;
    setToolTip(plainToolTip(text));
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setMaxLines(int lines) {
    maxLines_ = std::max(1, lines);
    // More lines than one: as high as the lines the text needs at its width.
    QSizePolicy policy(sizePolicy().horizontalPolicy(), maxLines_ > 1 ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    policy.setHeightForWidth(maxLines_ > 1);
    setSizePolicy(policy);
    updateGeometry();
}

void ElidedLabel::setSeparator(const QString& separator) {
    separator_ = separator;
    updateGeometry();
    update();
}

void ElidedLabel::setBreakWords(bool on) {
    breakWords_ = on;
    updateGeometry();
    update();
}

void ElidedLabel::setShortener(Shortener shortener) {
    shortener_ = std::move(shortener);
    // No `updateGeometry` here: the shortener serves one-line labels and gives one line, so no
    // size hint depends on it.
    update();
}

QStringList ElidedLabel::lines(int width) const {
    QString oneLine = text_;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics fm = fontMetrics();
    auto fits = [&](const QString& s) { return fm.horizontalAdvance(s) <= width; };
    if (shortener_ && maxLines_ == 1 && !fits(oneLine)) {
        const QString shortened = shortener_(oneLine, fm, width);
        // An empty or still too wide answer falls through to the general cut below.
        if (!shortened.isEmpty() && fits(shortened)) return {shortened};
    }
    QStringList tokens = oneLine.split(separator_);
    const QString ellipsis = separator_ == QLatin1String(" ") ? QStringLiteral("\u2026") : QStringLiteral(" \u2026");
    QStringList out;
    // `i` is the first token of the line being filled, `j` the first one left for the next.
    qsizetype i = 0;
    for (int line = 0; line < maxLines_ && i < tokens.size(); ++line) {
        const bool last = line == maxLines_ - 1;
        qsizetype j = i + 1;
        QString current = tokens[i];
        while (j < tokens.size() && fits(current + separator_ + tokens[j])) current += separator_ + tokens[j++];
        if (!fits(current) && breakWords_ && !last) {
            // One word wider than the line: what fits here, the rest on the next.
            const qsizetype cut = fittingPrefix(current, fm, width);
            out << current.left(cut);
            // `i` stays put, so the next line starts with the remainder and can take more tokens
            // after it.
            tokens[i] = current.mid(cut);
            continue;
        }
        if (!fits(current)) {
            // One word wider than the line: cut inside it, as nothing else can.
            current = fm.elidedText(current, Qt::ElideRight, width);
        } else if (last && j < tokens.size()) {
            // More follows than fits: cut at a break, with room for the ellipsis.
            qsizetype kept = j - i;
            // With room for 7 characters of a fixed-pitch font, "one two three" on a single line
            // first gathers "one two"; the ellipsis makes that 8, so "two" is dropped and "one…"
            // is shown.
            while (kept > 1 && !fits(current + ellipsis)) {
                --kept;
                current = QStringList(tokens.begin() + i, tokens.begin() + i + kept).join(separator_);
            }
            // A single token left may still be too wide with its ellipsis; then it is cut inside.
            current = fits(current + ellipsis) ? current + ellipsis : fm.elidedText(current + ellipsis, Qt::ElideRight, width);
        }
        out << current;
        i = j;
    }
    return out;
}

QString ElidedLabel::displayedText() const { return lines(contentsRect().width()).join(separator_); }

int ElidedLabel::fullWidth() const {
    QString oneLine = text_;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().horizontalAdvance(oneLine) + 2;
}

QSize ElidedLabel::sizeHint() const {
    return {fullWidth(), maxLines_ > 1 && width() > 0 ? heightForWidth(width()) : fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    // Room for a few letters is enough, so a layout can squeeze the label well below its full
    // text.
    return {fontMetrics().horizontalAdvance(QStringLiteral("Abc\u2026")), sizeHint().height()};
}

int ElidedLabel::heightForWidth(int width) const {
    return fontMetrics().height() * std::max<qsizetype>(1, lines(width).size());
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const QRect r = contentsRect();
    const QStringList shown = lines(r.width());
    const int lineHeight = fontMetrics().height();
    // A single line sits in the middle; more lines run from the top.
    int y = shown.size() == 1 ? r.top() + (r.height() - lineHeight) / 2 : r.top();
    for (const QString& line : shown) {
        p.drawText(QRect(r.left(), y, r.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

bool ElidedLabel::event(QEvent* event) {
    // Wrapped onto another number of lines: the height follows.
    if (event->type() == QEvent::Resize && maxLines_ > 1) {
        const int lines = static_cast<int>(this->lines(contentsRect().width()).size());
        // Only a changed count asks for a new layout, so a resize that the layout itself caused
        // does not keep triggering another. The count starts at 0, so the first resize asks.
        if (lines != laidLines_) {
            laidLines_ = lines;
            updateGeometry();
        }
    }
    return QFrame::event(event);
}

}  // namespace lintelworks
