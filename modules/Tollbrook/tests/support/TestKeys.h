#pragma once
// An Ed25519 key pair made at run time for tests; no release's private key
// is ever stored in the repository. The one fixed pair, releaseTestKey(), is
// the test suite's own release's (modules/Tollbrook/CMakeLists.txt): its
// seed is written here, as public as the tests.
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
    // The pair whose public key the test release is built with
    // (ebVWLo/mVPlAeLES6KmLp5AfhTrmlb7X4OORC60ElmQ=): the seed 1, 2, …, 32.
    static TestKeyPair releaseTestKey() {
        unsigned char seed[32];
        for (int i = 0; i < 32; ++i) seed[i] = static_cast<unsigned char>(i + 1);
        return TestKeyPair(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed));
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
    explicit TestKeyPair(EVP_PKEY* key) : key_(key, &EVP_PKEY_free) {
        if (!key_) throw std::runtime_error("Ed25519 key from a seed failed");
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace tollbrook::test
