// The Windows build's latest-version query (libcurl on Schannel) against the
// loopback HTTPS server of the host build: it trusts the server through the
// given bundle alone, whether the bundle is the test CA by itself or the test
// CA among the many of the bundle shipped beside the program, and refuses the
// server under the shipped bundle alone or an empty one. A small program
// rather than GoogleTest, like the binding test beside it.
//
// Usage: vendor_query_under_wine BASE_URL CA_PEM
//   BASE_URL  https://host:port of the server
//   CA_PEM    the server's CA certificate (a Windows path)

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/VeskLog.hpp"
#include "tests/support/TemporaryDirectory.hpp"
#include "tests/windows/PlainCheck.hpp"
#include "updates/VendorService.hpp"

using namespace lumvara;

using namespace std::chrono_literals;

namespace {

using plain_check::check;
using plain_check::executableDirectory;

std::string contentsOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

struct Outcome {
    std::string answer;
    std::vector<std::string> lines;
};

Outcome query(const std::string& baseUrl, const std::string& caBundle) {
    Outcome outcome;
    const auto previous =
        setVeskLogSink([&](std::string_view line) { outcome.lines.emplace_back(line); });
    // The first query of a wine session also starts its TLS library.
    CurlVendorService service(VendorEndpoints{baseUrl}, caBundle, {5000ms, 20000ms});
    outcome.answer = service.latestVersion(false, {});
    setVeskLogSink(previous);
    return outcome;
}

std::string describe(const Outcome& outcome) {
    std::ostringstream text;
    text << " (answer \"" << outcome.answer << "\"";
    for (const auto& line : outcome.lines)
        text << ", printed \"" << line << "\"";
    text << ")";
    return text.str();
}

void expectVersion(const std::string& baseUrl, const std::string& caBundle,
                   const std::string& what) {
    const Outcome outcome = query(baseUrl, caBundle);
    check(outcome.answer == "1.2.4" && outcome.lines.empty(), what + describe(outcome));
}

void expectRefusal(const std::string& baseUrl, const std::string& caBundle,
                   const std::string& what) {
    const Outcome outcome = query(baseUrl, caBundle);
    check(outcome.answer == "Unable" &&
              outcome.lines == std::vector<std::string>{"Cann't get the latest version"},
          what + describe(outcome));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vendor_query_under_wine BASE_URL CA_PEM\n");
        return 2;
    }
    const std::string baseUrl = argv[1];
    const std::string testCa = argv[2];
    // A proxy from the environment must not stand between the query and the
    // loopback server.
    _putenv_s("no_proxy", "*");

    const std::string shipped = executableDirectory() + "\\cacert.pem";
    const std::string shippedCertificates = contentsOf(shipped);
    if (shippedCertificates.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        std::fprintf(stderr, "no certificates in %s\n", shipped.c_str());
        return 2;
    }
    const TemporaryDirectory directory;
    const std::string combined = (directory.path / "combined.pem").string();
    write(combined, shippedCertificates + "\n" + contentsOf(testCa));
    const std::string empty = (directory.path / "empty.pem").string();
    write(empty, "");

    expectVersion(baseUrl, testCa, "the test CA alone: the server is trusted");
    expectVersion(baseUrl, combined, "the test CA after the shipped bundle: the server is trusted");
    expectRefusal(baseUrl, shipped, "the shipped bundle alone: the server is refused");
    expectRefusal(baseUrl, empty, "an empty bundle: the server is refused");

    return plain_check::summary();
}
