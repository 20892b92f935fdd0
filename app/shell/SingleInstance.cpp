#include "SingleInstance.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace plenwick::app {

namespace {
constexpr qint64 maxMessage = 4 * 1024 * 1024;  // a request is a list of paths
}

QString SingleInstance::defaultName() {
    const QString forced = qEnvironmentVariable("PLENWICK_INSTANCE");
    if (!forced.isEmpty()) return forced;
    return QStringLiteral("plenwick-") + QString::number(::getuid());
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() { server_.close(); }

bool SingleInstance::listen() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    lock_ = std::make_unique<QLockFile>(folder + QLatin1Char('/') + name_ + QStringLiteral(".lock"));
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(100)) return false;
    // We hold the lock: a socket left behind by a crashed run is stale.
    QLocalServer::removeServer(name_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    return server_.listen(name_);
}

bool SingleInstance::forward(const QStringList& paths, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray body = QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact);
    body.append('\n');
    socket.write(body);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.readAll().startsWith("ok");
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > maxMessage) {
                socket->abort();
                return;
            }
            if (!buffer->endsWith('\n')) return;
            const QJsonDocument doc = QJsonDocument::fromJson(*buffer);
            buffer->clear();
            QStringList paths;
            if (doc.isArray())
                for (const auto& v : doc.array())
                    if (v.isString()) paths << v.toString();
            socket->write("ok\n");
            socket->flush();
            emit received(paths);
        });
    }
}

}  // namespace plenwick::app
