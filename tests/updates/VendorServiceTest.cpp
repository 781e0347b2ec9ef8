// The latest-version query against a real HTTPS server on the loopback: what
// it accepts, and that every failure gives "Unable" and the failure line, an
// answer that is no version the answer escaped before it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "protocol/FirmwareVersion.hpp"
#include "protocol/VeskFields.hpp"
#include "tests/support/Eventually.hpp"
#include "tests/support/HostileTexts.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/TlsTestServer.hpp"
#include "updates/VendorService.hpp"

namespace lumvara {

using namespace std::chrono_literals;

namespace {

const std::vector<std::string> FAILURE_LOG = {"Cann't get the latest version"};

// Timeouts that keep a failing case short without cutting a loopback answer.
constexpr VendorTimeouts TEST_TIMEOUTS{2000ms, 5000ms};

class VendorServiceTest : public ::testing::Test {
  protected:
    // Certificates are costly enough to make once for the program.
    static void SetUpTestSuite() {
        // A proxy from the environment must not stand between the client and
        // the loopback server.
        setenv("no_proxy", "*", 1);
        trustedCa = std::make_unique<TestCertificateAuthority>("Lumvara Test CA");
        localhost =
            std::make_unique<ServerIdentity>(trustedCa->issue("DNS:localhost,IP:127.0.0.1"));
    }
    static void TearDownTestSuite() {
        localhost.reset();
        trustedCa.reset();
    }

    static std::string query(const std::string& baseUrl, bool sink = false,
                             VendorTimeouts timeouts = TEST_TIMEOUTS) {
        CurlVendorService service(VendorEndpoints{baseUrl}, trustedCa->pemPath(), timeouts);
        return service.latestVersion(sink, {});
    }
    // Asks the trusted localhost server that gives `response`.
    std::string queryServing(ScriptedResponse response) {
        TlsTestServer server(*localhost, std::move(response));
        return query(server.baseUrl());
    }
    void expectFailure(const std::string& result) {
        EXPECT_EQ(result, "Unable");
        EXPECT_EQ(log.lines(), FAILURE_LOG);
        log.clear();
    }

    static inline std::unique_ptr<TestCertificateAuthority> trustedCa;
    static inline std::unique_ptr<ServerIdentity> localhost;
    LogCapture log;
};

TEST_F(VendorServiceTest, ReturnsTheBodyWithoutTrailingWhiteSpace) {
    struct Case {
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {"1.2.4\n", "1.2.4"},
        {"1.2.3", "1.2.3"},
        {"AS1.0.3\r\n", "AS1.0.3"},
        {"1.2.4 \t\r\n\v\f", "1.2.4"},
        {"v1.2.4-rc.1+build_7~!", "v1.2.4-rc.1+build_7~!"},
        {std::string(MAX_LATEST_VERSION_BYTES, '9') + "\r\n",
         std::string(MAX_LATEST_VERSION_BYTES, '9')},
        // The service's own word for "no version" passes through; the caller
        // treats it as a failure.
        {"Unable", "Unable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(queryServing({.body = c.body}), c.expected);
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(VendorServiceTest, AsksForTheLatestOfTheFirmwareKind) {
    TlsTestServer server(*localhost, {.body = "1.2.4\n"});
    EXPECT_EQ(query(server.baseUrl(), false), "1.2.4");
    EXPECT_EQ(query(server.baseUrl(), true), "1.2.4");
    EXPECT_EQ(server.requestPaths(),
              (std::vector<std::string>{"/Dongle/QNV208/latest", "/Dongle/QNV208/latest_as"}));
}

TEST_F(VendorServiceTest, SendsAPlainGetWithoutHeadersOfItsOwn) {
    TlsTestServer server(*localhost, {.body = "1.2.4"});
    ASSERT_EQ(query(server.baseUrl()), "1.2.4");
    const std::vector<std::string> heads = server.requestHeads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_TRUE(heads[0].starts_with("GET /Dongle/QNV208/latest HTTP/1.1\r\n")) << heads[0];
    EXPECT_EQ(heads[0].find("User-Agent"), std::string::npos) << heads[0];
}

TEST_F(VendorServiceTest, TakesABodyOfExactlyTheLimit) {
    const std::string body = "1.2.4" + std::string(MAX_VERSION_BODY_BYTES - 5, '\n');
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "Content-Length");
        EXPECT_EQ(queryServing({.body = body, .chunked = chunked}), "1.2.4");
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(VendorServiceTest, RefusesABodyOverTheLimit) {
    const std::string body(MAX_VERSION_BODY_BYTES + 1, '7');
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "Content-Length");
        expectFailure(queryServing({.body = body, .chunked = chunked}));
    }
}

// What the window would show or put in a link must look like a version;
// anything else is a failed query, and the log shows it escaped.
TEST_F(VendorServiceTest, RefusesAnAnswerThatIsNoVersion) {
    const std::pair<std::string, std::string> answers[] = {
        {"", ""},
        {" 1.2.4", " 1.2.4"},
        {"1.2 4\n", "1.2 4"},
        {std::string(MAX_LATEST_VERSION_BYTES + 1, '9'),
         std::string(MAX_LATEST_VERSION_BYTES + 1, '9')},
        {"1.2.4\xC3\xA9", "1.2.4\xC3\xA9"},
        {"1.2.4\x1B]0;x\x07", "1.2.4\\x1B]0;x\\x07"},
        {"1.2.4\nVeskInterface: send BC:BE=stolen", "1.2.4\\nVeskInterface: send BC:BE=stolen"},
        {"1.2.4\xFF", "1.2.4\\xFF"},
        {"1.2.4\xC0\xAE", "1.2.4\\xC0\\xAE"},                    // overlong "."
        {"1.2.4\xED\xA0\x80", "1.2.4\\xED\\xA0\\x80"},           // a surrogate
        {"1.2.4\xF4\x90\x80\x80", "1.2.4\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
        // A long answer makes no long line.
        {std::string(1000, '7'), std::string(256, '7') + "\u2026(cut, 1000 bytes)"},
    };
    for (const auto& [body, logged] : answers) {
        SCOPED_TRACE(::testing::PrintToString(body));
        EXPECT_EQ(queryServing({.body = body}), "Unable");
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"VendorService: not a version: " + logged,
                                                         FAILURE_LOG[0]}));
        log.clear();
    }
    for (const std::string& body : hostileTexts()) {
        SCOPED_TRACE(::testing::PrintToString(body.substr(0, 40)));
        EXPECT_EQ(queryServing({.body = body}), "Unable");
        const std::vector<std::string> lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), FAILURE_LOG[0]);
        for (const std::string& line : lines) {
            EXPECT_FALSE(vesk_fields::hasControlCharacter(line)) << line;
            EXPECT_LE(line.size(), 300u);
        }
        log.clear();
    }
}

// What the helper process hands on for the window to check.
TEST_F(VendorServiceTest, TheAnswerItselfComesUncheckedAndAFailureSilent) {
    CurlVendorService service(
        VendorEndpoints{"https://127.0.0.1:" + std::to_string(closedLoopbackPort())},
        trustedCa->pemPath(), TEST_TIMEOUTS);
    EXPECT_EQ(service.answer(false, {}), std::nullopt);
    {
        TlsTestServer server(*localhost, {.body = "1.2 4\x1B[2J\r\n"});
        CurlVendorService answering(VendorEndpoints{server.baseUrl()}, trustedCa->pemPath(),
                                    TEST_TIMEOUTS);
        EXPECT_EQ(answering.answer(false, {}), "1.2 4\x1B[2J");
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(VendorServiceTest, ANonSuccessStatusIsAFailure) {
    const ScriptedResponse responses[] = {
        {.status = 404, .body = "1.2.4"},
        {.status = 500, .body = "1.2.4"},
        // Not followed, even to the same server.
        {.status = 301, .body = "1.2.4", .extraHeaders = "Location: /Dongle/QNV208/moved\r\n"},
    };
    for (const ScriptedResponse& response : responses) {
        SCOPED_TRACE(response.status);
        TlsTestServer server(*localhost, response);
        expectFailure(query(server.baseUrl()));
        EXPECT_EQ(server.requestPaths().size(), 1u);
    }
}

TEST_F(VendorServiceTest, TrustsOnlyACertificateFromTheBundle) {
    TestCertificateAuthority otherCa("Other CA");
    TlsTestServer server(otherCa.issue("DNS:localhost,IP:127.0.0.1"), {.body = "1.2.4"});
    expectFailure(query(server.baseUrl()));
    EXPECT_TRUE(server.requestHeads().empty());
}

TEST_F(VendorServiceTest, ChecksTheHostName) {
    struct Case {
        std::string subjectAltNames;
        std::string host;
        bool accepted;
    };
    const Case cases[] = {
        {"DNS:localhost,IP:127.0.0.1", "localhost", true},
        {"DNS:localhost", "localhost", true},
        {"IP:127.0.0.1", "127.0.0.1", true},
        {"DNS:vendor.test,IP:127.0.0.2", "127.0.0.1", false},
        {"DNS:vendor.test,IP:127.0.0.2", "localhost", false},
        {"DNS:localhost", "127.0.0.1", false},
        {"IP:127.0.0.1", "localhost", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subjectAltNames + " for " + c.host);
        TlsTestServer server(trustedCa->issue(c.subjectAltNames), {.body = "1.2.4"});
        const std::string result = query(server.baseUrl(c.host));
        if (c.accepted) {
            EXPECT_EQ(result, "1.2.4");
            EXPECT_TRUE(log.lines().empty());
        } else {
            expectFailure(result);
            EXPECT_TRUE(server.requestHeads().empty());
        }
    }
}

TEST_F(VendorServiceTest, GivesUpOnASlowServer) {
    // The server would answer well, only too late; its destructor cuts the delay short.
    // The limit leaves room for the handshake on a loaded machine.
    TlsTestServer server(*localhost, {.body = "1.2.4", .delay = 30s});
    expectFailure(query(server.baseUrl(), false, {5000ms, 3000ms}));
    EXPECT_EQ(server.requestPaths().size(), 1u);
}

// A dongle unplugged, or the program quitting, must not wait for a server
// that accepted the connection and never answers.
TEST_F(VendorServiceTest, CancelledQueryEndsSoonAndPrintsNothing) {
    TlsTestServer server(*localhost, {.body = "1.2.4", .delay = 30s});
    CurlVendorService service(VendorEndpoints{server.baseUrl()}, trustedCa->pemPath(),
                              {5000ms, 20000ms});
    std::stop_source cancel;
    auto result = std::async(std::launch::async,
                             [&] { return service.latestVersion(false, cancel.get_token()); });
    ASSERT_TRUE(eventually([&] { return server.requestPaths().size() == 1; }));
    cancel.request_stop();
    // libcurl asks about once a second while it waits.
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), "Unable");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(VendorServiceTest, FailsWhenNothingListens) {
    expectFailure(query("https://127.0.0.1:" + std::to_string(closedLoopbackPort())));
}

TEST_F(VendorServiceTest, SpeaksOnlyHttps) {
    TlsTestServer server(PlainHttp{}, {.body = "1.2.4"});
    expectFailure(query(server.baseUrl()));
    EXPECT_TRUE(server.requestHeads().empty());
}

}  // namespace

}  // namespace lumvara
