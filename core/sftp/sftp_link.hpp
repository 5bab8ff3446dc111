#pragma once
// One more SFTP session for the same transfer on a connection of its own.
// A transfer spreads a big file or many small files over several such
// links; each is opened by the same connect_and_authenticate call, with the
// same settings, as the transfer's first connection, so host-key checking
// and the authentication road are identical.

#include <functional>
#include <memory>

#include "core/common/result.hpp"
#include "core/sftp/sftp_session.hpp"
#include "core/ssh/connection.hpp"
#include "core/ssh/connection_config.hpp"

namespace core::sftp {

struct SftpLink {
    std::unique_ptr<core::ssh::SshConnection> connection;
    std::unique_ptr<SftpSession> sftp;  // declared last: shut down before its connection closes
};

// Opens a new link; blocking, any thread. The link belongs to the thread
// that uses it.
using OpenLink = std::function<core::Result<SftpLink>()>;

// Connects with `config` exactly as the transfer's first connection did;
// `steps` as for connect_and_authenticate.
OpenLink link_opener(core::ssh::ConnectionConfig config, core::ssh::ConnectSteps steps = {});

}  // namespace core::sftp
