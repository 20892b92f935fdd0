#pragma once
// The update layer's standard user interface: one small dialog per callback
// (permission, checking with Cancel, found with Install / Skip / Remind Me
// Later, not found, error, progress, ready, installed). Every dialog is
// marked as the updater's own, so the bar never lands in it. Never blocks.
#include "tollbrook/SoftwareUpdate.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tollbrook {

class StandardUserDriver : public QObject, public UserDriver {
    Q_OBJECT
public:
    // `packageManaged`: this copy came from the system's package manager,
    // which is where an information-only update is to be found.
    StandardUserDriver(QString appName, QString runningVersion, bool packageManaged = false, QObject* parent = nullptr);
    ~StandardUserDriver() override;

    // The dialog on screen now, if any.
    QDialog* current() const { return dialog_; }

    void showUpdatePermissionRequest(std::function<void(bool)> reply) override;
    void showUserInitiatedUpdateCheck(std::function<void()> cancel) override;
    void showUpdateFound(const UpdateItem& item, const UpdateState& state, std::function<void(UpdateReply)> reply) override;
    void showUpdateReleaseNotes(const QByteArray& notes) override;
    void showUpdateReleaseNotesFailedToDownload(const UpdateError& error) override;
    void showUpdateNotFound(const UpdateError& error, std::function<void()> acknowledgement) override;
    void showUpdaterError(const UpdateError& error, std::function<void()> acknowledgement) override;
    void showDownloadInitiated(std::function<void()> cancel) override;
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) override;
    void showDownloadDidReceiveDataOfLength(std::uint64_t length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double fraction) override;
    void showReadyToInstallAndRelaunch(std::function<void(UpdateReply)> reply) override;
    void showInstallingUpdate(bool applicationTerminated, std::function<void()> retry) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) override;
    bool implementsUpdateInFocus() const override { return true; }
    void showUpdateInFocus() override;
    void dismissUpdateInstallation() override;

private:
    QDialog* open(const QString& objectName, const QString& title, const QString& message);
    QPushButton* addButton(const QString& title, std::function<void()> action, bool isDefault = false);
    void progressDialog(const QString& title, std::function<void()> cancel);
    void close();

    QString appName_, runningVersion_;
    bool packageManaged_ = false;
    QString offeredVersion_;  // of the update found last
    QPointer<QDialog> dialog_;
    QPointer<QProgressBar> progress_;
    QPointer<QLabel> progressLabel_;
    std::uint64_t expected_ = 0, received_ = 0;
};

}  // namespace tollbrook
