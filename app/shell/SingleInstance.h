#pragma once
// One running Plenwick per user: a second launch hands its files to the
// first (which raises its window) and exits.
//
// The lock file and the socket live side by side in a folder only this user
// can reach: $XDG_RUNTIME_DIR when it is one, else a 0700 folder of ours in
// the user's cache folder (never a shared temp folder). A socket is removed
// only by the holder of the lock, and a launch forwards only to a socket
// owned by its own user.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace plenwick::app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The instance name for this user: "plenwick-<uid>", or the value of
    // PLENWICK_INSTANCE (tests).
    static QString defaultName();

    // The private folder for the lock and the socket (see above); empty
    // when none can be made safe.
    static QString privateFolder();

    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Full paths of the socket and the lock file (empty without a folder).
    QString socketPath() const { return socketPath_; }
    QString lockPath() const { return lockPath_; }

    // Becomes the primary instance when no other one runs. False when
    // another instance holds the lock: call `forward` then.
    bool listen();

    // Stops listening and lets the lock go: a launch after this starts an
    // instance of its own. For quitting.
    void stop();

    // Sends the files (absolute paths) to the running instance and waits for
    // its receipt. False when no instance answered, or when the socket in
    // its place is not a socket of this user.
    bool forward(const QStringList& paths, int timeoutMs = 5000);

signals:
    // Files another launch asked to open (possibly none: just raise).
    void received(const QStringList& paths);

private:
    void accept();

    QString name_;
    QString socketPath_;
    QString lockPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

}  // namespace plenwick::app
