#include "app/backend/LocalTitleService.h"

#include <QMetaObject>
#include <QObject>

#include "augurine/LocalModel.h"

namespace plenwick::app {

namespace {

class LocalTitleService : public TitleService {
public:
    explicit LocalTitleService(std::shared_ptr<SettingsStore> settings)
        : settings_(std::move(settings)),
          receiver_(std::make_unique<QObject>()),
          provider_(std::make_unique<augurine::LocalModelProvider>([this] { return address(); })) {
        // The probe's thread asks for a call on the main thread. The provider
        // goes first (it is the last member) and no callback runs after it
        // has gone, so the receiver outlives every call made to it; calls not
        // yet delivered are dropped with it.
        QObject* receiver = receiver_.get();
        provider_->setOnChange([this, receiver] {
            QMetaObject::invokeMethod(
                receiver,
                [this] {
                    if (handler_) handler_();
                },
                Qt::QueuedConnection);
        });
    }

    AIAvailability availability() override { return provider_->availability(); }
    std::shared_ptr<augurine::AIModel> model() override { return provider_->model(); }
    void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
    // The answer reaches the main thread after the change it made, if any.
    void checkAvailability(std::function<void(const AIAvailability&)> done) override {
        QObject* receiver = receiver_.get();
        provider_->check([receiver, done = std::move(done)](const AIAvailability& found) {
            QMetaObject::invokeMethod(receiver, [done, found] { done(found); }, Qt::QueuedConnection);
        });
    }

private:
    // Read on the main thread only: by availability(), model() and the
    // provider's refresh, which they start.
    std::string address() const {
        if (settings_) {
            if (auto v = settings_->value(QStringLiteral("modelServer"))) {
                const QString text = v->toString().trimmed();
                if (!text.isEmpty()) return text.toStdString();
            }
        }
        return std::string(augurine::defaultModelServer);
    }

    std::shared_ptr<SettingsStore> settings_;
    std::function<void()> handler_;
    std::unique_ptr<QObject> receiver_;
    std::unique_ptr<augurine::LocalModelProvider> provider_;
};

}  // namespace

std::shared_ptr<TitleService> makeLocalTitleService(std::shared_ptr<SettingsStore> settings) {
    return std::make_shared<LocalTitleService>(std::move(settings));
}

}  // namespace plenwick::app
