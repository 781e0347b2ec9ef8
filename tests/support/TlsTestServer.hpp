#pragma once
// A loopback HTTPS server for the web query tests: a throwaway certificate
// authority, server certificates it issues, and a server that gives every
// connection the same scripted answer. It serves one connection at a time on
// its own thread; the destructor interrupts whatever it is doing and joins it.

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumvara {

struct PrivateKeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using PrivateKey = std::unique_ptr<EVP_PKEY, PrivateKeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

struct ServerIdentity {
    PrivateKey key;
    Certificate certificate;
};

// A CA made for one test program. Its certificate is written to a PEM file,
// the bundle the client under test trusts; the file goes with the object.
class TestCertificateAuthority {
  public:
    explicit TestCertificateAuthority(const std::string& commonName);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    const std::string& pemPath() const { return path; }
    // A server certificate for `subjectAltNames` in OpenSSL's notation, e.g.
    // "DNS:localhost,IP:127.0.0.1".
    ServerIdentity issue(const std::string& subjectAltNames) const;

  private:
    PrivateKey key;
    Certificate certificate;
    std::string path;
};

// Every member has an initializer, so a test names only what it changes.
struct ScriptedResponse {
    int status = 200;
    std::string body{};
    std::string extraHeaders{};          // whole header lines, each ending in CR LF
    std::chrono::milliseconds delay{0};  // after reading the request, before answering
    bool chunked = false;                // chunked transfer coding instead of Content-Length
};

// Marks a server that answers in plain HTTP, without TLS.
struct PlainHttp {};

class TlsTestServer {
  public:
    TlsTestServer(const ServerIdentity& identity, ScriptedResponse response);
    TlsTestServer(PlainHttp, ScriptedResponse response);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    std::uint16_t port() const { return listeningPort; }
    // "https://host:port" (or "http://" for a plain server).
    std::string baseUrl(const std::string& host = "127.0.0.1") const;
    // The head (request line and headers) of every request read so far.
    std::vector<std::string> requestHeads() const;
    // The target of every request read so far, e.g. "/Dongle/QNV208/latest".
    std::vector<std::string> requestPaths() const;

  private:
    TlsTestServer(SSL_CTX* context, ScriptedResponse response);
    void acceptLoop();
    void serve(int connection);

    SSL_CTX* const context;  // null for plain HTTP
    const ScriptedResponse response;
    int listener = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::uint16_t listeningPort = 0;

    mutable std::mutex lock;
    std::condition_variable wakeUp;
    bool stopping = false;
    int activeConnection = -1;
    std::vector<std::string> heads;

    std::thread worker;
};

// A loopback port that nothing listens on.
std::uint16_t closedLoopbackPort();

}  // namespace lumvara
