// lumvara-version-query [--sink]: the window's latest-version query, run
// apart from the window (see VersionQueryProcess.hpp). Writes the version
// to standard output and ends with 0, or ends with 1 on a failed query.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "app/vendor/VendorService.hpp"
#include "app/vendor/VersionQueryProcess.hpp"

using namespace lumvara;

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
    CurlVendorService query(VendorEndpoints::configured(),
                            (self.parent_path() / "cacert.pem").string());
    return answerVersionQuery(query, sinkFirmware, stdout) ? 0 : 1;
}
