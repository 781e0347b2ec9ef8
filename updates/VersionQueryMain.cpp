// lumvara-version-query [--sink]: the window's latest-version query, run
// apart from the window (see VersionQueryProcess.hpp). Writes the server's
// answer to standard output and ends with 0, or ends with 1 on a failed
// query.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/FirmwareVersion.hpp"
#include "protocol/VeskLog.hpp"
#include "updates/VendorService.hpp"
#include "updates/VersionQueryProcess.hpp"

using namespace lumvara;

namespace {

// The server's answer, handed on unchecked: the window checks it and logs
// what it refuses, where this process's lines would be lost.
class UncheckedAnswer : public LatestVersionQuery {
  public:
    explicit UncheckedAnswer(CurlVendorService& service) : service(service) {}
    std::string latestVersion(bool sinkFirmware, std::stop_token cancel) override {
        if (std::optional<std::string> body = service.answer(sinkFirmware, cancel))
            return std::move(*body);
        veskLog("Cann't get the latest version");
        return std::string(LATEST_VERSION_UNAVAILABLE);
    }

  private:
    CurlVendorService& service;
};

}  // namespace

int main(int argc, char** argv) {
    // Ends with the window however the window ends, killed included. A
    // window gone before this took effect has closed the reading end of
    // the output, which poll() reports.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return 1;
    pollfd output{STDOUT_FILENO, 0, 0};
    if (::poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        return 1;

    const bool sinkFirmware = argc > 1 && std::string_view(argv[1]) == "--sink";
    // The certificate bundle is beside the programs, as the window reads it.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return 1;
    CurlVendorService service(VendorEndpoints::configured(),
                              (self.parent_path() / "cacert.pem").string());
    UncheckedAnswer query(service);
    return answerVersionQuery(query, sinkFirmware, stdout) ? 0 : 1;
}
