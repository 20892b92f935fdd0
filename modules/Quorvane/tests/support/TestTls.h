#pragma once
// Test support: a certificate authority and server certificates made at run
// time (no key is ever stored in the repository), and an HTTPS or plain HTTP
// server on loopback running on its own thread.
//
//   auto ca = testtls::Authority::make("Test CA");
//   auto id = ca.issue({"localhost"}, {"127.0.0.1"});
//   testtls::LoopbackServer server(id);          // HTTPS on 127.0.0.1
//   server.http().Get("/feed", handler);         // cpp-httplib handlers
//   server.start();
//   TransportConfig config{.extraCaPem = ca.pem()};
//   fetch "https://localhost:" + std::to_string(server.port()) + "/feed"
//
// Link the `quorvane_test_tls` target (OpenSSL and cpp-httplib with TLS).
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testtls {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

inline void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test TLS: ") + what);
}

inline std::string certificatePem(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

inline void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "X509V3_EXT_conf_nid");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

inline X509Ptr newCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
    X509Ptr cert(X509_new());
    check(cert != nullptr, "X509_new");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return cert;
}

// A server's key and certificate.
struct Identity {
    PkeyPtr key;
    X509Ptr cert;
    std::string pem() const { return certificatePem(cert.get()); }
};

// A certificate authority that exists only in this process.
struct Authority {
    PkeyPtr key;
    X509Ptr cert;

    static Authority make(const std::string& commonName) {
        static long serial = 1000;
        Authority ca;
        ca.key.reset(EVP_EC_gen("P-256"));
        check(ca.key != nullptr, "EVP_EC_gen");
        ca.cert = newCertificate(ca.key.get(), commonName, ++serial);
        X509_set_issuer_name(ca.cert.get(), X509_get_subject_name(ca.cert.get()));
        addExtension(ca.cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
        addExtension(ca.cert.get(), ca.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(ca.cert.get(), ca.cert.get(), NID_subject_key_identifier, "hash");
        check(X509_sign(ca.cert.get(), ca.key.get(), EVP_sha256()) > 0, "X509_sign (CA)");
        return ca;
    }

    // The CA certificate in PEM, as a client is given it to trust.
    std::string pem() const { return certificatePem(cert.get()); }

    // A server certificate for the given DNS names and IP addresses.
    Identity issue(const std::vector<std::string>& dnsNames,
                   const std::vector<std::string>& ipAddresses = {}) const {
        static long serial = 5000;
        Identity id;
        id.key.reset(EVP_EC_gen("P-256"));
        check(id.key != nullptr, "EVP_EC_gen");
        id.cert = newCertificate(id.key.get(), dnsNames.empty() ? "server" : dnsNames.front(), ++serial);
        X509_set_issuer_name(id.cert.get(), X509_get_subject_name(cert.get()));
        std::string san;
        for (const auto& d : dnsNames) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
        for (const auto& ip : ipAddresses) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
        addExtension(id.cert.get(), cert.get(), NID_basic_constraints, "critical,CA:FALSE");
        addExtension(id.cert.get(), cert.get(), NID_key_usage, "critical,digitalSignature");
        addExtension(id.cert.get(), cert.get(), NID_ext_key_usage, "serverAuth");
        if (!san.empty()) addExtension(id.cert.get(), cert.get(), NID_subject_alt_name, san);
        check(X509_sign(id.cert.get(), key.get(), EVP_sha256()) > 0, "X509_sign (server)");
        return id;
    }
};

// A cpp-httplib server on a loopback address (127.0.0.1 unless told) and a free port, HTTPS when given an
// identity, else plain HTTP. Register handlers on http() before start();
// stopped and joined on destruction.
class LoopbackServer {
public:
    explicit LoopbackServer(const Identity& identity)
        : server_(std::make_unique<httplib::SSLServer>(identity.cert.get(), identity.key.get())) {
        check(server_->is_valid(), "SSLServer");
    }
    LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() { stop(); }

    httplib::Server& http() { return *server_; }

    // Listens on `address`: "127.0.0.1", or "::1" for IPv6 loopback.
    void start(const std::string& address = "127.0.0.1") {
        port_ = server_->bind_to_any_port(address);
        check(port_ > 0, "bind_to_any_port");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() does nothing until the accept loop runs: wait for it.
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop() {
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }

    int port() const { return port_; }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace testtls
