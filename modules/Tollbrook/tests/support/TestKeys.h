#pragma once
// An Ed25519 key pair made at run time for tests; no private key is ever
// stored in the repository.
#include "tollbrook/UpdateFeed.h"
#include "tollbrook/UpdateVerify.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace tollbrook::test {

class TestKeyPair {
public:
    TestKeyPair() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
        if (!key_) throw std::runtime_error("Ed25519 key generation failed");
    }
    QByteArray publicKey() const {
        unsigned char raw[32];
        std::size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &size);
        return QByteArray(reinterpret_cast<const char*>(raw), int(size));
    }
    QByteArray sign(const QByteArray& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        unsigned char sig[64];
        std::size_t size = sizeof sig;
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(ctx.get(), sig, &size, reinterpret_cast<const unsigned char*>(message.constData()),
                       std::size_t(message.size()));
        return QByteArray(reinterpret_cast<const char*>(sig), int(size));
    }
    // The download record the feed publishes for these bytes.
    UpdateDownload downloadFor(const QString& version, const QByteArray& bytes, const QString& url) const {
        UpdateDownload d;
        d.url = QUrl(url);
        d.length = bytes.size();
        d.sha256 = sha256(bytes);
        d.signature = sign(UpdateFeed::signedMessage(version, d.length, d.sha256));
        return d;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace tollbrook::test
