/*
 * Packs the connection settings into a function that can be called repeatedly; each call connects,
 * authenticates, starts SFTP and returns a link owning both layers.
 */
#include "core/sftp/sftp_link.hpp"

#include <utility>

namespace core::sftp {

OpenLink link_opener(core::ssh::ConnectionConfig config, core::ssh::ConnectSteps steps) {
    return [config = std::move(config), steps = std::move(steps)]() -> core::Result<SftpLink> {
        auto connected = core::ssh::connect_and_authenticate(config, steps);
        if (!connected) return connected.error();
        SftpLink link;
        link.connection = std::move(connected.value().connection);
        // Passing the socket enables polling and the watchdog in sftp_call. If this fails, link
        // closes the new connection on return.
        auto sftp = SftpSession::open(link.connection->session(), link.connection->socket_fd());
        if (!sftp) return sftp.error();
        link.sftp = std::make_unique<SftpSession>(std::move(sftp.value()));
        return link;
    };
}

}  // namespace core::sftp
