#pragma once
// The update bar: an icon, a line naming the update (the widest of three
// texts that fits), and one button per action of the offer; What's New opens
// a popover with the release notes. Shortcuts, while the bar's window is
// active: Ctrl+Alt+Shift+I install, +L later, +S skip, +N notes.
#include "tollbrook/UpdateBannerLogic.h"

#include <QDialog>
#include <QKeySequence>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QShortcut;

namespace tollbrook {

class UpdateBanner;
struct UpdateBannerOffer;

// The line naming the update; paints the first alternative that fits.
class UpdateBannerText : public QWidget {
    Q_OBJECT
public:
    explicit UpdateBannerText(QWidget* parent = nullptr);
    void setTexts(const QString& name, const QString& running, const QString& shortText);
    int alternative() const;  // 0 name and running version, 1 name, 2 short
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    std::vector<double> widths() const;
    QFont primaryFont() const;
    QString name_, running_, short_;
};

class UpdateNotesPopover : public QDialog {
    Q_OBJECT
public:
    UpdateNotesPopover(UpdateBanner& banner, const UpdateBannerOffer& offer, QWidget* parent);
    QPushButton* installButton() const { return install_; }
    QPushButton* releaseNotesButton() const { return releaseNotes_; }
    QWidget* notesArea() const { return notesArea_; }

signals:
    void installChosen();

private:
    QPushButton* install_ = nullptr;
    QPushButton* releaseNotes_ = nullptr;
    QWidget* notesArea_ = nullptr;
};

class UpdateBannerView : public QWidget {
    Q_OBJECT
public:
    explicit UpdateBannerView(UpdateBanner& banner, QWidget* parent = nullptr);

    static QKeySequence shortcutFor(UpdateBannerAction action);
    QPushButton* button(UpdateBannerAction action) const;
    UpdateBannerText* textLine() const { return text_; }
    UpdateNotesPopover* popover() const { return popover_; }
    bool showNotes() const { return popover_ && popover_->isVisible(); }

    void openNotes();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();

    UpdateBanner& banner_;
    QHBoxLayout* row_ = nullptr;
    QLabel* icon_ = nullptr;
    UpdateBannerText* text_ = nullptr;
    std::vector<std::pair<UpdateBannerAction, QPushButton*>> buttons_;
    std::vector<QShortcut*> shortcuts_;
    QPointer<UpdateNotesPopover> popover_;
};

}  // namespace tollbrook
