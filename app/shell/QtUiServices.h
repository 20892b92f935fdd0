#pragma once
// The model's user-interface services on Qt: file panels, modal questions,
// announcements and the desktop's recently-used list.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/model/Services.h"

class QAbstractButton;
class QMessageBox;

namespace plenwick::app {

class QtUiServices : public UiServices {
public:
    // `parent` gives the window panels and questions belong to.
    explicit QtUiServices(std::function<QWidget*()> parent);

    QStringList openFiles(const OpenRequest& request) override;
    QString saveFile(const SaveRequest& request) override;
    int ask(const Question& question) override;
    void dismissQuestion(int answer) override;
    void inform(const Information& information) override;
    void announce(const QString& text) override;
    void addRecentDocument(const QString& path) override;
    // A busy pointer at once; a progress window over the main window
    // (not modal) once the work has taken `progressAfterMs`, with its Cancel.
    void beginWork(const QString& text, int steps, std::function<void()> cancel) override;
    void workProgress(int done) override;
    void endWork() override;
    bool working() const override { return work_.depth > 0; }
    static constexpr int progressAfterMs = 150;

    // The save rule without a panel: `chosen` with ".<extension>" appended
    // when it does not end so (any case).
    static QString withExtension(const QString& chosen, const QString& extension);

private:
    // The question over `over` (a panel, else the window).
    int ask(const Question& question, QWidget* over);
    // Whether the file at `path` may be written: not when the request
    // refuses it (said over `over`), nor an existing file the user does not
    // want replaced.
    bool takes(const SaveRequest& request, const QString& path, QWidget* over);

    std::function<QWidget*()> parent_;
    // The question on screen and its buttons by answer; the answer given
    // when it is dismissed.
    struct Asking {
        QPointer<QMessageBox> box;
        std::vector<QAbstractButton*> buttons;
        std::optional<int> dismissed;
    };
    std::vector<Asking*> asking_;  // innermost last
    // The work under way (nested calls count).
    struct Work {
        int depth = 0;
        QPointer<QWidget> progress;  // the progress window
    } work_;
};

}  // namespace plenwick::app
