// https-test-server CA_PEM: the loopback HTTPS server of the web query tests
// as a program of its own, for a client that cannot link it (the Windows
// program under wine). It makes a throwaway CA, copies the CA's certificate
// to CA_PEM, answers every request with the version "1.2.4" under a
// certificate for localhost and 127.0.0.1, prints its base address as the
// first line and serves until its standard input is closed.
//
// The address names localhost: the Windows build's libcurl (7.88, Schannel)
// matches the host only against the certificate's DNS names, never its IP
// addresses, so it refuses https://127.0.0.1 under this certificate.

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "tests/support/TlsTestServer.hpp"

using namespace lumvara;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: https-test-server CA_PEM\n";
        return 2;
    }
    try {
        const TestCertificateAuthority ca("Lumvara Test CA");
        std::filesystem::copy_file(ca.pemPath(), argv[1],
                                   std::filesystem::copy_options::overwrite_existing);
        const TlsTestServer server(ca.issue("DNS:localhost,IP:127.0.0.1"), {.body = "1.2.4\n"});
        std::cout << server.baseUrl("localhost") << std::endl;
        // The server runs on its own thread; this one waits for the end of input.
        for (char ignored; std::cin.get(ignored);) {
        }
    } catch (const std::exception& error) {
        std::cerr << "https-test-server: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
