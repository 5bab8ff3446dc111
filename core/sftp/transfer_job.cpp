#include "core/sftp/transfer_job.hpp"

#include <sys/stat.h>

#include <functional>
#include <optional>

#include "core/sftp/early_links.hpp"
#include "core/sftp/ranged_copy.hpp"
#include "core/sftp/sftp_link.hpp"
#include "core/sftp/sftp_session.hpp"
#include "core/sftp/tree_walk.hpp"
#include "core/ssh/connection.hpp"

namespace core::sftp {

namespace {

using Walk = std::function<core::Result<void>(SftpSession&, const OpenLink&)>;

// `early_links`: how many more links the walk is known to want; they are
// opened while the first connection is still being made (early_links.hpp).
core::Result<void> run_transfer(const core::ssh::ConnectionConfig& config, const Walk& walk, int early_links,
                                const char* event, const core::EmitFn& emit) {
    std::optional<EarlyLinks> early;
    core::ssh::ConnectSteps steps;
    if (early_links > 0) {
        early.emplace(config, early_links);
        steps.tcp_connected = [&early] { early->start(); };
    }
    auto connected = core::ssh::connect_and_authenticate(config, steps);
    if (early) early->first_login(connected.is_ok());
    if (!connected) return connected.error();
    auto connection = std::move(connected.value().connection);
    const OpenLink more_links = early ? early->opener() : link_opener(config);
    {
        auto sftp = SftpSession::open(connection->session(), connection->socket_fd());
        if (!sftp) return sftp.error();
        if (auto copied = walk(*sftp, more_links); !copied) return copied;
    }
    if (emit) {
        try {
            emit(event, core::Json{{"progress", 100}});
        } catch (...) {
            // The transfer is done; a window that cannot be told changes nothing.
        }
    }
    return {};  // `connection` closes the socket without a disconnect message
}

// A single regular file of the size that goes over several connections.
int links_wanted_for_upload(const std::string& local_path) {
    struct stat st {};
    if (::stat(local_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::uint64_t>(st.st_size) >= kParallelFileBytes ? kMaxFileLinks - 1 : 0;
}

}  // namespace

core::Result<void> upload_file_blocking(const core::ssh::ConnectionConfig& config, const std::string& local_path,
                                        const std::string& remote_path, const core::EmitFn& emit) {
    return run_transfer(
        config, [&](SftpSession& sftp, const OpenLink& links) { return upload_recursive(sftp, local_path, remote_path, &links); },
        links_wanted_for_upload(local_path), kUploadProgressEvent, emit);
}

core::Result<void> download_file_blocking(const core::ssh::ConnectionConfig& config, const std::string& remote_path,
                                          const std::string& local_path, const core::EmitFn& emit) {
    return run_transfer(
        config, [&](SftpSession& sftp, const OpenLink& links) {
            return download_recursive(sftp, remote_path, local_path, &links);
        },
        0, kDownloadProgressEvent, emit);
}

}  // namespace core::sftp
