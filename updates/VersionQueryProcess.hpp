#pragma once
// The latest-version query in a helper process (lumvara-version-query,
// beside the window's program), so that libcurl and its TLS, Kerberos, LDAP
// and SSH libraries never map into the window's process: loaded by the
// first query (CurlLibrary.hpp), they would stay resident, about 8 MB, for
// the rest of the session. Used from LatestVersionWorker's thread, like the
// query it runs; each query owns its child, which is killed and reaped when
// the query is cancelled or over time, and reaped when it ends.

#include <cstdio>
#include <memory>
#include <string>

#include "updates/VendorService.hpp"

namespace lumvara {

class ProcessVendorService : public LatestVersionQuery {
  public:
    // `inProcess` answers when the helper cannot be started. `timeouts` are
    // those the helper keeps itself; past the total and a margin it is ended.
    ProcessVendorService(std::string helperPath, std::unique_ptr<LatestVersionQuery> inProcess,
                         VendorTimeouts timeouts = {});
    std::string latestVersion(bool sinkFirmware, std::stop_token cancel) override;

  private:
    const std::string helperPath;
    const std::unique_ptr<LatestVersionQuery> inProcess;
    const VendorTimeouts timeouts;
};

// The helper's side: runs `query` and writes the version to `out`; false
// (with nothing written and no line printed) when the query failed.
bool answerVersionQuery(LatestVersionQuery& query, bool sinkFirmware, std::FILE* out);

}  // namespace lumvara
