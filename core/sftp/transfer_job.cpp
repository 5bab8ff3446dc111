#include "core/sftp/transfer_job.hpp"

#include <functional>

#include "core/sftp/sftp_link.hpp"
#include "core/sftp/sftp_session.hpp"
#include "core/sftp/tree_walk.hpp"
#include "core/ssh/connection.hpp"

namespace core::sftp {

namespace {

using Walk = std::function<core::Result<void>(SftpSession&, const OpenLink&)>;

core::Result<void> run_transfer(const core::ssh::ConnectionConfig& config, const Walk& walk, const char* event,
                                const core::EmitFn& emit) {
    auto connected = core::ssh::connect_and_authenticate(config);
    if (!connected) return connected.error();
    auto connection = std::move(connected.value().connection);
    const OpenLink more_links = link_opener(config);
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

}  // namespace

core::Result<void> upload_file_blocking(const core::ssh::ConnectionConfig& config, const std::string& local_path,
                                        const std::string& remote_path, const core::EmitFn& emit) {
    return run_transfer(
        config, [&](SftpSession& sftp, const OpenLink& links) { return upload_recursive(sftp, local_path, remote_path, &links); },
        kUploadProgressEvent, emit);
}

core::Result<void> download_file_blocking(const core::ssh::ConnectionConfig& config, const std::string& remote_path,
                                          const std::string& local_path, const core::EmitFn& emit) {
    return run_transfer(
        config, [&](SftpSession& sftp, const OpenLink& links) {
            return download_recursive(sftp, remote_path, local_path, &links);
        },
        kDownloadProgressEvent, emit);
}

}  // namespace core::sftp
