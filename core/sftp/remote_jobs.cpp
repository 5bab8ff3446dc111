/*
 * Work on a stored connection goes through with_sftp, which takes the entry's lock, checks that a
 * session is there and hands a freshly opened SFTP session to a lambda that does the work. Errors
 * travel back as values through each layer. After a failure the transport is tested while the lock
 * is still held, so the mark on the entry is set before another job can get in. delete_path adds
 * the lookup by id in front of that path.
 */
#include "core/sftp/remote_jobs.hpp"

#include <functional>

#include "core/sftp/directory_ops.hpp"
#include "core/sftp/sftp_session.hpp"
#include "core/sftp/task_failure.hpp"
#include "core/ssh/ssh_error.hpp"

namespace core::sftp {

namespace {

// Lock, open SFTP, run `step`, shut SFTP down, unlock.
template <class T>
core::Result<T> with_sftp(const EntryHandle& entry, const std::function<core::Result<T>(SftpSession&)>& step) {
    auto guard = entry->mutex.lock();
    if (!guard) return guard.error();
    if (!entry->entry.session) return core::make_error("Session not found");
    LIBSSH2_SESSION* session = entry->entry.session->session();
    // The inner lambda bounds the life of the SFTP session: it is shut down on return from here,
    // before the transport test below and before guard unlocks.
    auto result = [&]() -> core::Result<T> {
        // No descriptor is passed, so socket_fd() stays -1 and sftp_call makes its call just once,
        // without polling or the watchdog.
        auto sftp = SftpSession::open(session);
        if (!sftp) return sftp.error();
        return step(*sftp);
    }();
    // A dead connection answers nothing more: the store drops it at the next lookup.
    if (!result && core::ssh::has_failed_transport(session, entry->entry.session->socket_fd())) entry->has_failed_transport = true;
    return result;
}

}  // namespace

core::Result<core::Json> list_remote_directory(const EntryHandle& entry, const std::string& path) {
    return with_sftp<core::Json>(entry, [&](SftpSession& sftp) -> core::Result<core::Json> {
        auto entries = read_remote_directory(sftp, path);
        if (!entries) return entries.error();
        core::Json files = core::Json::array();
        for (const auto& e : *entries) files.push_back(remote_entry_to_json(path, e));
        return files;
    });
}

core::Result<void> create_remote_directory(const EntryHandle& entry, const std::string& path) {
    return with_sftp<void>(entry, [&](SftpSession& sftp) { return make_remote_directory(sftp, path, kRemoteFolderMode); });
}

core::Result<void> rename_remote_path(const EntryHandle& entry, const std::string& old_path,
                                      const std::string& new_path) {
    return with_sftp<void>(entry, [&](SftpSession& sftp) { return rename_remote(sftp, old_path, new_path); });
}

core::Result<void> delete_remote_path(const EntryHandle& entry, const std::string& path) {
    return with_sftp<void>(entry, [&](SftpSession& sftp) { return delete_remote(sftp, path); });
}

core::Result<void> delete_path(core::sessions::SessionManager& sessions, const std::string& id,
                               const std::string& path) {
    auto entry = sessions.find_file_session(id);
    if (!entry) return entry.error();
    // An exception thrown inside the job comes back as a "task failed: ..." error; the lookup
    // above runs outside that barrier.
    return run_blocking_job<void>([entry = *entry, path] { return delete_remote_path(entry, path); });
}

}  // namespace core::sftp
