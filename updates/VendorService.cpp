#include "updates/VendorService.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "protocol/FirmwareVersion.hpp"
#include "protocol/OutsideText.hpp"
#include "protocol/VeskLog.hpp"
#include "updates/CurlLibrary.hpp"

namespace lumvara {

namespace {

struct EasyHandleDeleter {
    void operator()(CURL* handle) const { curlLibrary()->easyCleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

struct BodyBuffer {
    std::string bytes;
};

// Returning less than it was given makes libcurl abort the transfer; that is
// how a body over the cap is refused, chunked or not.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* buffer) noexcept {
    auto& body = static_cast<BodyBuffer*>(buffer)->bytes;
    const std::size_t length = size * count;
    if (length > MAX_VERSION_BODY_BYTES - body.size()) return 0;
    try {
        body.append(data, length);
    } catch (...) {
        return 0;
    }
    return length;
}

void stripTrailingWhiteSpace(std::string& text) {
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    text.erase(last == std::string::npos ? 0 : last + 1);
}

// libcurl calls this often while a transfer runs, and about once a second
// while it waits; a non-zero return aborts the transfer.
int abortWhenCancelled(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    return static_cast<const std::stop_token*>(cancel)->stop_requested() ? 1 : 0;
}

// libcurl treats 0 as "no time-out"; every query must stay bounded.
long boundedMs(std::chrono::milliseconds duration) {
    return static_cast<long>(std::clamp<std::chrono::milliseconds::rep>(
        duration.count(), 1, std::numeric_limits<long>::max()));
}

bool clearedOrAbsent(CURLcode result) {
    return result == CURLE_OK || result == CURLE_NOT_BUILT_IN;
}

// The body of one HTTPS GET, or nothing on any failure.
std::optional<std::string> fetchBody(const std::string& url, const std::string& caBundlePath,
                                     const VendorTimeouts& timeouts,
                                     const std::stop_token& cancel) {
    const CurlLibrary* const library = curlLibrary();
    if (!library) return std::nullopt;
    const auto setopt = library->easySetopt;
    EasyHandle handle(library->easyInit());
    if (!handle) return std::nullopt;
    CURL* curl = handle.get();
    BodyBuffer body;

    // The server is trusted through the bundle alone: CAPATH is cleared because
    // some libcurl builds also look in the system's certificate directory; a
    // TLS backend without directories (Schannel) refuses it as not built in.
    // Redirects are not followed, so a 3xx is just another failure.
    const bool configured =
        setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
        setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        setopt(curl, CURLOPT_CAINFO, caBundlePath.c_str()) == CURLE_OK &&
        clearedOrAbsent(setopt(curl, CURLOPT_CAPATH, nullptr)) &&
        setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, boundedMs(timeouts.connect)) == CURLE_OK &&
        setopt(curl, CURLOPT_TIMEOUT_MS, boundedMs(timeouts.total)) == CURLE_OK &&
        setopt(curl, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
        setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_VERSION_BODY_BYTES)) ==
            CURLE_OK &&
        setopt(curl, CURLOPT_WRITEFUNCTION, appendBody) == CURLE_OK &&
        setopt(curl, CURLOPT_WRITEDATA, &body) == CURLE_OK &&
        setopt(curl, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled) == CURLE_OK &&
        setopt(curl, CURLOPT_XFERINFODATA, &cancel) == CURLE_OK &&
        setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    if (!configured || library->easyPerform(curl) != CURLE_OK) return std::nullopt;

    long status = 0;
    if (library->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return std::nullopt;
    if (status < 200 || status > 299) return std::nullopt;
    stripTrailingWhiteSpace(body.bytes);
    return std::move(body.bytes);
}

// The failure line: no detail of what went wrong in the transfer.
std::string unavailable() noexcept {
    try {
        veskLog("Cann't get the latest version");
    } catch (...) {
        // Nothing is left to report it with; the result still says "Unable".
    }
    return std::string(LATEST_VERSION_UNAVAILABLE);
}

}  // namespace

std::string acceptedLatestVersion(std::string answer) {
    if (looksLikeVersion(answer)) return answer;
    try {
        veskLog({"VendorService: not a version: ", escapedForLog(answer)});
    } catch (...) {
        // As in unavailable(): the result says "Unable" all the same.
    }
    return unavailable();
}

VendorEndpoints VendorEndpoints::configured() {
    return VendorEndpoints{LUMVARA_VENDOR_BASE_URL};
}

std::string VendorEndpoints::latestVersionUrl(bool sinkFirmware) const {
    return baseUrl + (sinkFirmware ? "/Dongle/QNV208/latest_as" : "/Dongle/QNV208/latest");
}

std::string VendorEndpoints::productPageUrl() const {
    return baseUrl + "/Dongle/QNV208.html";
}

std::string VendorEndpoints::licencesUrl() const {
    return baseUrl + "/support/third_lic.html";
}

std::string percentEncodePathSegment(std::string_view text) {
    static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += HEX_DIGITS[byte >> 4];
            encoded += HEX_DIGITS[byte & 0x0F];
        }
    }
    return encoded;
}

std::string VendorEndpoints::downloadUrl(const std::string& latestVersion) const {
    return baseUrl + "/support/QNV208_" + percentEncodePathSegment(latestVersion) + ".zip";
}

CurlVendorService::CurlVendorService(VendorEndpoints endpoints, std::string caBundlePath,
                                     VendorTimeouts timeouts)
    : endpoints(std::move(endpoints)), caBundlePath(std::move(caBundlePath)), timeouts(timeouts) {}

std::string CurlVendorService::latestVersion(bool sinkFirmware, std::stop_token cancel) {
    if (std::optional<std::string> body = answer(sinkFirmware, cancel))
        return acceptedLatestVersion(std::move(*body));
    if (cancel.stop_requested()) return std::string(LATEST_VERSION_UNAVAILABLE);
    return unavailable();
}

std::optional<std::string> CurlVendorService::answer(bool sinkFirmware,
                                                     const std::stop_token& cancel) {
    try {
        return fetchBody(endpoints.latestVersionUrl(sinkFirmware), caBundlePath, timeouts, cancel);
    } catch (...) {
        // bad_alloc and the like: a failed query, never an exception for its thread.
        return std::nullopt;
    }
}

}  // namespace lumvara
