#pragma once
// One running Plenwick per user: a second launch hands its files to the
// first (which raises its window) and exits.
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
    // The server name for this user: "plenwick-<uid>", or the value of
    // PLENWICK_INSTANCE (tests).
    static QString defaultName();

    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the primary instance when no other one runs. False when
    // another instance holds the name: call `forward` then.
    bool listen();

    // Sends the files (absolute paths) to the running instance and waits for
    // its receipt. False when no instance answered.
    bool forward(const QStringList& paths, int timeoutMs = 5000);

signals:
    // Files another launch asked to open (possibly none: just raise).
    void received(const QStringList& paths);

private:
    void accept();

    QString name_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

}  // namespace plenwick::app
