/*
 * Turns each step of an update into a name in a list and a stored function, so a test can check
 * the order of steps and decide when to reply. Callbacks with something to keep store it first and
 * then call record(), which appends the name and runs the test's hook. The test replies by
 * invoking the stored function, either from that hook or later. Byte counts and extraction
 * progress leave no name in the list.
 */
#pragma once
// A user driver that records every callback and keeps the functions it was
// given, so a test can answer as a user would.
#include "tollbrook/SoftwareUpdate.h"

#include <QStringList>

namespace tollbrook::test {

class RecordingDriver : public UserDriver {
public:
    QStringList calls;
    std::function<void(bool)> permissionReply;
    // Shared slots: a check and a download both set cancel, and not-found, error and installed all
    // set acknowledgement, so each holds only the latest function given.
    std::function<void()> cancel, acknowledgement;
    std::function<void(UpdateReply)> foundReply, readyReply;
    std::optional<UpdateItem> foundItem;
    std::optional<UpdateState> foundState;
    UpdateError lastError;
    std::uint64_t expected = 0, received = 0;
    bool inFocus = true;
    // Called when a callback is recorded (e.g. to answer at once).
    std::function<void(const QString&)> onCall;

    // Runs last in a callback, because the hook may invoke the reply just stored; recording
    // earlier would give it an empty or older function.
    void record(const QString& name) {
        calls << name;
        if (onCall) onCall(name);
    }
    // Matches whole names, so "installed" doesn't count "installed+relaunched".
    int count(const QString& name) const { return int(calls.count(name)); }

    void showUpdatePermissionRequest(std::function<void(bool)> reply) override {
        permissionReply = reply;
        record("permission");
    }
    void showUserInitiatedUpdateCheck(std::function<void()> c) override {
        cancel = c;
        record("checking");
    }
    void showUpdateFound(const UpdateItem& item, const UpdateState& state, std::function<void(UpdateReply)> reply) override {
        foundItem = item;
        foundState = state;
        foundReply = reply;
        record("found");
    }
    void showUpdateReleaseNotes(const QByteArray&) override { record("notes"); }
    void showUpdateReleaseNotesFailedToDownload(const UpdateError&) override { record("notesFailed"); }
    void showUpdateNotFound(const UpdateError& e, std::function<void()> ack) override {
        lastError = e;
        acknowledgement = ack;
        record("notFound");
    }
    void showUpdaterError(const UpdateError& e, std::function<void()> ack) override {
        lastError = e;
        acknowledgement = ack;
        record("error");
    }
    void showDownloadInitiated(std::function<void()> c) override {
        cancel = c;
        record("download");
    }
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t n) override { expected = n; }
    // Adds each chunk to a running total that isn't reset when another download starts: chunks of
    // 4 and 6 give 10.
    void showDownloadDidReceiveDataOfLength(std::uint64_t n) override { received += n; }
    void showDownloadDidStartExtractingUpdate() override { record("extracting"); }
    void showExtractionReceivedProgress(double) override {}
    void showReadyToInstallAndRelaunch(std::function<void(UpdateReply)> reply) override {
        readyReply = reply;
        record("ready");
    }
    void showInstallingUpdate(bool, std::function<void()>) override { record("installing"); }
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> ack) override {
        acknowledgement = ack;
        record(relaunched ? "installed+relaunched" : "installed");
    }
    bool implementsUpdateInFocus() const override { return inFocus; }
    void showUpdateInFocus() override { record("inFocus"); }
    void dismissUpdateInstallation() override { record("dismiss"); }
};

}  // namespace tollbrook::test
