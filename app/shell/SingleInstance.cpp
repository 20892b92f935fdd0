#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace plenwick::app {

namespace {

constexpr qint64 maxMessage = 4 * 1024 * 1024;  // a request is a list of paths

// A real folder (not a link) owned by this user that no one else can reach.
bool isPrivateFolder(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

// A socket owned by this user.
bool isOwnSocket(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace

QString SingleInstance::defaultName() {
    const QString forced = qEnvironmentVariable("PLENWICK_INSTANCE");
    if (!forced.isEmpty()) return forced;
    return QStringLiteral("plenwick-") + QString::number(::getuid());
}

QString SingleInstance::privateFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime)) return QDir::cleanPath(runtime);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) return {};
    const QString folder = cache + QStringLiteral("/plenwick-instance");
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);  // fails harmlessly on a folder not ours
    return isPrivateFolder(folder) ? folder : QString();
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
    const QString folder = privateFolder();
    if (!folder.isEmpty()) {
        socketPath_ = folder + QLatin1Char('/') + name_;
        lockPath_ = socketPath_ + QStringLiteral(".lock");
    }
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() { stop(); }

bool SingleInstance::listen() {
    // Without a private folder there is no safe place to meet: run alone.
    if (socketPath_.isEmpty()) return true;
    lock_ = std::make_unique<QLockFile>(lockPath_);
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(100)) {
        lock_.reset();
        return false;
    }
    // We hold the lock: whatever is at the socket's place was left behind
    // by a run that ended.
    QFile::remove(socketPath_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath_))
        qWarning("Plenwick: cannot listen for other launches at %s: %s", qPrintable(socketPath_),
                 qPrintable(server_.errorString()));
    return true;
}

void SingleInstance::stop() {
    server_.close();  // removes the socket file
    if (lock_) lock_->unlock();
    lock_.reset();
}

bool SingleInstance::forward(const QStringList& paths, int timeoutMs) {
    if (socketPath_.isEmpty() || !isOwnSocket(socketPath_)) return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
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
            // The files are opened once this slot has returned. Opening them
            // may ask a question, whose event loop would let the launch (gone
            // on reading "ok") take its socket along while this slot still
            // runs inside it.
            QMetaObject::invokeMethod(
                this, [this, paths] { emit received(paths); }, Qt::QueuedConnection);
        });
    }
}

}  // namespace plenwick::app
