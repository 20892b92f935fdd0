#pragma once
// A label that is never wider than the room it is given: outside text (file
// names, titles, a catalogue's names) that would push a column or a window
// wider is wrapped and shortened instead, and the whole text is its tooltip
// and its accessible name.
#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>

class QFontMetrics;

namespace lintelworks {

// Text that wraps at its breaks (blanks, or the separator set) onto at most
// `maxLines` lines and is cut at a break with an ellipsis when still too
// long, so numbers and words stay whole. A word wider than a whole line is
// cut with an ellipsis, or, with setBreakWords, carried on to the next line
// (between characters as the reader sees them). A text that takes one line
// can be shortened another way (setShortener: a file name keeps its start
// and its extension). It is displayed as given (plain, without the
// characters no view shows).
class ElidedLabel : public QFrame {
    Q_OBJECT
public:
    // The text shortened to `width` pixels, else an empty text for the
    // ellipsis at the end.
    using Shortener = std::function<QString(const QString& text, const QFontMetrics& fm, int width)>;

    explicit ElidedLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setMaxLines(int lines);
    void setSeparator(const QString& separator);
    void setBreakWords(bool on);
    void setShortener(Shortener shortener);
    // The lines shown at the current width, joined by the separator.
    QString displayedText() const;
    QStringList lines(int width) const;
    int fullWidth() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString text_;
    QString separator_ = QStringLiteral(" ");
    Shortener shortener_;
    int maxLines_ = 1;
    int laidLines_ = 0;
    bool breakWords_ = false;
};

}  // namespace lintelworks
