#include "QtUiServices.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include "app/backend/RecentDocuments.h"
#include "lintelworks/PlainText.h"

namespace plenwick::app {

QtUiServices::QtUiServices(std::function<QWidget*()> parent) : parent_(std::move(parent)) {}

QStringList QtUiServices::openFiles(const OpenRequest& request) {
    QFileDialog dialog(parent_ ? parent_() : nullptr, request.title);
    dialog.setOption(QFileDialog::DontUseNativeDialog, false);
    if (request.folders) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!request.nameFilters.isEmpty()) dialog.setNameFilters(request.nameFilters);
    }
    if (!request.message.isEmpty()) dialog.setLabelText(QFileDialog::LookIn, request.message);
    if (!request.folder.isEmpty() && QFileInfo(request.folder).isDir()) dialog.setDirectory(request.folder);
    dialog.setWindowTitle(request.title.isEmpty() ? request.message : request.title);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

QString QtUiServices::withExtension(const QString& chosen, const QString& extension) {
    if (extension.isEmpty() || chosen.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive)) return chosen;
    return chosen + QLatin1Char('.') + extension;
}

QString QtUiServices::saveFile(const SaveRequest& request) {
    QWidget* parent = parent_ ? parent_() : nullptr;
    for (;;) {
        QFileDialog dialog(parent, request.title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.nameFilters.isEmpty()) dialog.setNameFilters(request.nameFilters);
        const bool given = !request.folder.isEmpty() && QFileInfo(request.folder).isDir();
        dialog.setDirectory(given ? request.folder : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        dialog.selectFile(request.suggestedName);
        if (!request.message.isEmpty()) dialog.setLabelText(QFileDialog::LookIn, request.message);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        const QString chosen = dialog.selectedFiles().first();
        const QString path = withExtension(chosen, request.extension);
        // The panel asked about the name the user typed; a name we changed
        // gets its own question before an existing file is replaced.
        if (path != chosen && QFileInfo::exists(path)) {
            Question q;
            q.title = QStringLiteral("“") + QFileInfo(path).fileName() + QStringLiteral("” already exists.");
            q.message = QStringLiteral("Do you want to replace it?");
            q.buttons = {QStringLiteral("Replace"), QStringLiteral("Cancel")};
            q.cancelButton = 1;
            if (ask(q) != 0) continue;
        }
        return path;
    }
}

int QtUiServices::ask(const Question& question) {
    QMessageBox box(parent_ ? parent_() : nullptr);
    box.setIcon(QMessageBox::Warning);
    // Questions quote file names and titles: shown as they stand.
    box.setTextFormat(Qt::PlainText);
    box.setText(lintelworks::shownText(question.title));
    box.setInformativeText(lintelworks::shownText(question.message));
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box.setWindowTitle(QStringLiteral("Plenwick"));
    std::vector<QAbstractButton*> buttons;
    for (int i = 0; i < question.buttons.size(); ++i) {
        const auto role = i == question.cancelButton ? QMessageBox::RejectRole
                          : i == 0                   ? QMessageBox::AcceptRole
                                                     : QMessageBox::DestructiveRole;
        QPushButton* b = box.addButton(question.buttons[i], role);
        buttons.push_back(b);
        if (i == 0) box.setDefaultButton(b);
        if (i == question.cancelButton) box.setEscapeButton(b);
    }
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    return question.cancelButton;
}

void QtUiServices::announce(const QString& text) {
    if (text.isEmpty()) return;
    QWidget* window = parent_ ? parent_() : nullptr;
    if (!window) {
        const auto windows = QApplication::topLevelWidgets();
        if (windows.isEmpty()) return;
        window = windows.first();
    }
    // Qt has no announcement call: an alert event on a label that holds the
    // text is what screen readers pick up.
    auto* label = window->findChild<QLabel*>(QStringLiteral("announcer"));
    if (!label) {
        label = new QLabel(window);
        label->setObjectName(QStringLiteral("announcer"));
        label->setAccessibleName(QStringLiteral("Announcement"));
        label->resize(0, 0);
        label->lower();
        label->setTextFormat(Qt::PlainText);
    }
    label->setText(lintelworks::shownText(text));
    label->setAccessibleDescription(lintelworks::shownText(text));
    QAccessibleEvent event(label, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

void QtUiServices::addRecentDocument(const QString& path) { addToRecentlyUsed(path); }

}  // namespace plenwick::app
