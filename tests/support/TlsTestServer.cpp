/*
 * Builds certificates in memory with OpenSSL and serves one fixed answer over a loopback socket.
 * The constructor binds, listens and starts a worker, whose acceptLoop() hands each connection to
 * serve(), which reads one request head, records it, waits out the delay and writes the answer. A
 * mutex guards the recorded heads, the stop flag and the descriptor being served. To stop, the
 * destructor must break every wait the worker can be in: poll, socket read or write, and the
 * scripted delay.
 */
#include "tests/support/TlsTestServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace lumvara {

namespace {

// Prints OpenSSL's queued errors first, since the exception carries only the general message.
[[noreturn]] void fail(const std::string& what) {
    ERR_print_errors_fp(stderr);
    throw std::runtime_error(what);
}

PrivateKey newKey() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    // The steps run in this order and stop at the first failure, so a null context is never used.
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context.get(), NID_X9_62_prime256v1) <= 0 ||
        EVP_PKEY_keygen(context.get(), &key) <= 0)
        fail("key generation failed");
    return PrivateKey(key);
}

// A certificate for `subjectKey`, signed by `issuerKey`; self-signed when
// `issuer` is null.
Certificate newCertificate(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer,
                           EVP_PKEY* issuerKey,
                           const std::vector<std::pair<int, std::string>>& extensions) {
    // Shared by every authority in the process, so no two certificates get the same serial number.
    static std::atomic<long> nextSerial{1};
    Certificate certificate(X509_new());
    X509* cert = certificate.get();
    // The encoded value 2 means X.509 version 3, which extensions require. Validity starts an hour
    // back, so a slightly slow clock still accepts the certificate, and ends a day ahead.
    if (!cert || !X509_set_version(cert, 2) ||
        !ASN1_INTEGER_set(X509_get_serialNumber(cert), nextSerial++) ||
        !X509_gmtime_adj(X509_getm_notBefore(cert), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600) || !X509_set_pubkey(cert, subjectKey))
        fail("certificate set-up failed");
    X509_NAME* subject = X509_get_subject_name(cert);
    if (!X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                    -1, 0) ||
        !X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject))
        fail("certificate names failed");

    X509V3_CTX extensionContext;
    X509V3_set_ctx_nodb(&extensionContext);
    // Extension values such as "hash" and "keyid:always" are worked out from these two
    // certificates. The second copies the issuer's subject key identifier, so the authority's
    // certificate needs to have one.
    X509V3_set_ctx(&extensionContext, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* extension =
            X509V3_EXT_nconf_nid(nullptr, &extensionContext, nid, value.c_str());
        // X509_add_ext stores a copy, so the extension is freed below whether or not it was added.
        const bool added = extension && X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
        if (!added) fail("certificate extension failed: " + value);
    }
    // Signing comes last because the signature covers every field and extension set above.
    if (!X509_sign(cert, issuerKey, EVP_sha256())) fail("certificate signing failed");
    return certificate;
}

// Resets the descriptor to -1, so a second call does nothing.
void closeIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

std::string reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Scripted";
    }
}

std::string chunkedBody(std::string_view body) {
    // Small chunks, so the client sees the body over several writes.
    constexpr std::size_t CHUNK_BYTES = 100;
    std::string coded;
    char size[16];
    // A 250-byte body becomes chunks of 100, 100 and 50 bytes, with the hexadecimal sizes 64, 64
    // and 32. An empty body skips the loop and is just the final zero chunk.
    for (std::size_t at = 0; at < body.size(); at += CHUNK_BYTES) {
        const std::string_view chunk = body.substr(at, CHUNK_BYTES);
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        coded.append(size).append(chunk).append("\r\n");
    }
    return coded + "0\r\n\r\n";
}

std::string responseText(const ScriptedResponse& response) {
    std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       reasonPhrase(response.status) + "\r\n";
    // Each connection carries a single answer, so the client is told not to reuse it.
    text += "Content-Type: text/plain\r\nConnection: close\r\n" + response.extraHeaders;
    if (response.chunked) {
        text += "Transfer-Encoding: chunked\r\n\r\n" + chunkedBody(response.body);
    } else {
        text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
        text += response.body;
    }
    return text;
}

// One accepted connection, with or without TLS over it.
class Connection {
  public:
    // A null context leaves `ssl` null, which selects plain socket calls in read() and writeAll().
    // Otherwise the handshake runs here and blocks until the client has done its part or failed.
    Connection(SSL_CTX* context, int fd) : fd(fd) {
        if (!context) return;
        ssl = SSL_new(context);
        if (!ssl || !SSL_set_fd(ssl, fd) || SSL_accept(ssl) <= 0) broken = true;
    }
    ~Connection() {
        if (ssl) {
            // SSL_shutdown must not follow a failed handshake or write. The descriptor is left
            // open, as acceptLoop() closes it.
            if (!broken) SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        // The thread's error queue would otherwise carry one client's failure
        // into the next connection.
        ERR_clear_error();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool usable() const { return !broken; }
    // Bytes read, or 0 at the end of the stream or on an error.
    std::size_t read(char* buffer, std::size_t capacity) {
        if (ssl) {
            const int got = SSL_read(ssl, buffer, static_cast<int>(capacity));
            return got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        const ssize_t got = recv(fd, buffer, capacity, 0);
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    void writeAll(std::string_view data) {
        // One call may send only part of the data, so the sent part is cut off and the rest tried
        // again.
        while (!data.empty()) {
            std::size_t sent = 0;
            if (ssl) {
                const int wrote = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
                if (wrote > 0) sent = static_cast<std::size_t>(wrote);
            } else {
                const ssize_t wrote = send(fd, data.data(), data.size(), 0);
                if (wrote > 0) sent = static_cast<std::size_t>(wrote);
            }
            if (sent == 0) {
                // The client gave up (it refused the body, or timed out).
                broken = true;
                return;
            }
            data.remove_prefix(sent);
        }
    }

  private:
    int fd;
    SSL* ssl = nullptr;
    bool broken = false;
};

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) : key(newKey()) {
    // Self-signed: no issuer is passed and the same key is both subject and signer.
    certificate = newCertificate(key.get(), commonName, nullptr, key.get(),
                                 {{NID_basic_constraints, "critical,CA:TRUE"},
                                  {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                  {NID_subject_key_identifier, "hash"}});
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lumvara-test-ca-XXXXXX").string();
    // mkstemp creates the file and writes the chosen name over the X's, so `pattern` is the real
    // path only after this call.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) fail("cannot create the CA file");
    path = pattern;
    FILE* file = fdopen(fd, "w");
    if (!file) {
        close(fd);
        fail("cannot open the CA file");
    }
    const bool written = PEM_write_X509(file, certificate.get()) == 1;
    // fclose stands first so the file is closed even after a failed write; it also reports errors
    // that appear only when buffered data is flushed.
    if (std::fclose(file) != 0 || !written) fail("cannot write the CA file");
}

TestCertificateAuthority::~TestCertificateAuthority() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove(path, ignored);
}

ServerIdentity TestCertificateAuthority::issue(const std::string& subjectAltNames) const {
    ServerIdentity identity{newKey(), nullptr};
    identity.certificate =
        newCertificate(identity.key.get(), "Lumvara test server", certificate.get(), key.get(),
                       {{NID_basic_constraints, "critical,CA:FALSE"},
                        {NID_key_usage, "critical,digitalSignature"},
                        {NID_ext_key_usage, "serverAuth"},
                        {NID_subject_alt_name, subjectAltNames},
                        {NID_subject_key_identifier, "hash"},
                        {NID_authority_key_identifier, "keyid:always"}});
    return identity;
}

namespace {

// The caller owns the returned context. It holds its own references to the key and certificate, so
// the identity may go once the server is built.
SSL_CTX* serverContext(const ServerIdentity& identity) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || !SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) ||
        SSL_CTX_use_certificate(context, identity.certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context, identity.key.get()) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        SSL_CTX_free(context);
        fail("server TLS set-up failed");
    }
    return context;
}

}  // namespace

TlsTestServer::TlsTestServer(const ServerIdentity& identity, ScriptedResponse response)
    : TlsTestServer(serverContext(identity), std::move(response)) {}

TlsTestServer::TlsTestServer(PlainHttp, ScriptedResponse response)
    : TlsTestServer(nullptr, std::move(response)) {}

// Takes ownership of the context, which the other two constructors pass in.
TlsTestServer::TlsTestServer(SSL_CTX* context, ScriptedResponse response)
    : context(context), response(std::move(response)) {
    // A client that hangs up mid-answer must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    // A constructor that throws gets no destructor call, so the handler below releases by hand
    // what was opened so far.
    try {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        if (listener < 0) fail("socket failed");
        const int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port stays zero, so the system picks a free one, and getsockname reads back which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 16) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            fail("cannot listen on the loopback");
        listeningPort = ntohs(address.sin_port);
        int wake[2];
        if (pipe(wake) != 0) fail("pipe failed");
        wakeRead = wake[0];
        wakeWrite = wake[1];
        // Started last, once everything the worker uses is ready and no later step can throw while
        // it runs.
        worker = std::thread([this] { acceptLoop(); });
    } catch (...) {
        closeIfOpen(listener);
        closeIfOpen(wakeRead);
        closeIfOpen(wakeWrite);
        SSL_CTX_free(context);
        throw;
    }
}

TlsTestServer::~TlsTestServer() {
    {
        std::lock_guard guard(lock);
        // Set under the lock, so the worker either sees it before serving a new connection or has
        // already published the descriptor to shut down here.
        stopping = true;
        // Wakes a read or write blocked on the connection being served.
        if (activeConnection >= 0) shutdown(activeConnection, SHUT_RDWR);
    }
    // Ends the scripted delay early if serve() is waiting in it.
    wakeUp.notify_all();
    const char byte = 0;
    // The byte stays in the pipe, so poll sees it even if the worker gets there later. Without it
    // the join could wait forever, hence the abort.
    if (write(wakeWrite, &byte, 1) != 1) std::abort();
    worker.join();
    // Closed only after the join, as the worker uses these until it ends.
    closeIfOpen(listener);
    closeIfOpen(wakeRead);
    closeIfOpen(wakeWrite);
    SSL_CTX_free(context);
}

std::string TlsTestServer::baseUrl(const std::string& host) const {
    return (context ? "https://" : "http://") + host + ":" + std::to_string(listeningPort);
}

std::vector<std::string> TlsTestServer::requestHeads() const {
    std::lock_guard guard(lock);
    return heads;
}

std::vector<std::string> TlsTestServer::requestPaths() const {
    std::vector<std::string> paths;
    for (const std::string& head : requestHeads()) {
        // For "GET /a HTTP/1.1" the target starts at 4 and the next space is at 6, which gives
        // "/a".
        const auto start = head.find(' ') + 1;
        paths.push_back(head.substr(start, head.find(' ', start) - start));
    }
    return paths;
}

void TlsTestServer::acceptLoop() {
    for (;;) {
        pollfd watched[2] = {{listener, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the listener, so a stop wins over a client that is still waiting to be
        // accepted.
        if (watched[1].revents != 0) return;
        int connection = accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        {
            std::lock_guard guard(lock);
            // The stop may have come after poll returned. The destructor then found no active
            // connection to shut down, so this one is dropped here.
            if (stopping) {
                close(connection);
                return;
            }
            activeConnection = connection;
        }
        // Called without the lock, because serve() takes it itself and may block on the client.
        serve(connection);
        // Held until after the close, so the destructor can't shut down a descriptor number that
        // is closed and perhaps in use again.
        std::lock_guard guard(lock);
        activeConnection = -1;
        close(connection);
    }
}

void TlsTestServer::serve(int fd) {
    Connection connection(context, fd);
    if (!connection.usable()) return;

    constexpr std::size_t MAX_HEAD_BYTES = 16 * 1024;
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const std::size_t got = connection.read(buffer, sizeof buffer);
        // The limit is checked before appending, so a head may pass 16 KiB by up to one buffer
        // before the connection is dropped.
        if (got == 0 || head.size() > MAX_HEAD_BYTES) return;
        head.append(buffer, got);
    }
    // Keeps the last header's CR LF and drops the blank line and anything read after it.
    head.resize(head.find("\r\n\r\n") + 2);

    {
        std::unique_lock guard(lock);
        // Recorded before the delay, so a test can see the request while its answer is still held
        // back.
        heads.push_back(head);
        // Releases the lock while waiting and returns true only when the server is stopping, in
        // which case no answer is sent.
        if (wakeUp.wait_for(guard, response.delay, [this] { return stopping; })) return;
    }
    // Outside the locked block, so the destructor can take the lock and interrupt a blocked write.
    connection.writeAll(responseText(response));
}

std::uint16_t closedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) fail("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding with port zero makes the system choose a free port. The socket never listens and is
    // closed before the number is returned.
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(fd);
    if (!bound) fail("cannot bind on the loopback");
    return ntohs(address.sin_port);
}

}  // namespace lumvara
