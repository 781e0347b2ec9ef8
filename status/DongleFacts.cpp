#include "status/DongleFacts.hpp"

#include "protocol/FirmwareVersion.hpp"

namespace lumvara {

// The unavailable marker is sorted out first, so that it is never compared as if it were a
// version.
LatestVersionNews latestVersionNews(std::string_view latest, std::string_view current) {
    if (latest == LATEST_VERSION_UNAVAILABLE) return LatestVersionNews::Unavailable;
    return isNewerVersion(latest, current) ? LatestVersionNews::Newer : LatestVersionNews::NotNewer;
}

}  // namespace lumvara
