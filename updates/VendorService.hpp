#pragma once
// The vendor's web service: its addresses and the latest-version query.
// The query blocks its caller (LatestVersionWorker's thread) for at most the
// total time-out, or until it is cancelled; it never throws.

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace lumvara {

struct VendorEndpoints {
    std::string baseUrl;  // no trailing slash

    // The base address this build was configured with.
    static VendorEndpoints configured();

    std::string latestVersionUrl(bool sinkFirmware) const;
    std::string productPageUrl() const;
    std::string licencesUrl() const;
    // The download of `latestVersion`, percent-encoded into the file name.
    std::string downloadUrl(const std::string& latestVersion) const;
};

// Percent-encodes everything but the unreserved characters of RFC 3986, so
// the text can be nothing but one path segment.
std::string percentEncodePathSegment(std::string_view text);

class LatestVersionQuery {
  public:
    virtual ~LatestVersionQuery() = default;
    // The latest firmware version text (looksLikeVersion), or "Unable" after
    // printing "Cann't get the latest version". Once `cancel` is requested it
    // returns "Unable" soon, printing nothing: nobody waits for that answer.
    virtual std::string latestVersion(bool sinkFirmware, std::stop_token cancel) = 0;
};

struct VendorTimeouts {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds total{10000};
};

// A body longer than this is a failure.
inline constexpr std::size_t MAX_VERSION_BODY_BYTES = 1024;

// `answer` when it looks like a version; otherwise "Unable", after printing
// the answer, escaped and cut short, and the failure line.
std::string acceptedLatestVersion(std::string answer);

// HTTPS GET with libcurl; the server is checked against `caBundlePath` only.
class CurlVendorService : public LatestVersionQuery {
  public:
    CurlVendorService(VendorEndpoints endpoints, std::string caBundlePath,
                      VendorTimeouts timeouts = {});
    std::string latestVersion(bool sinkFirmware, std::stop_token cancel) override;
    // The server's answer without its trailing white space, unchecked;
    // nothing, with nothing printed, when the query failed. The helper
    // process hands this on, so that the window checks it and logs what it
    // refuses.
    std::optional<std::string> answer(bool sinkFirmware, const std::stop_token& cancel);

  private:
    const VendorEndpoints endpoints;
    const std::string caBundlePath;
    const VendorTimeouts timeouts;
};

}  // namespace lumvara
