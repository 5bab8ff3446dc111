/*
 * Copies one file over several links at once, in either direction. The calling thread and its
 * helper threads claim ranges from a shared atomic position until the planned size is reached, and
 * each claimed range goes through the pump with its own offsets. The first recorded error stops
 * further claims and tells running pumps to end early. After all helpers have joined without an
 * error, the first link copies what lies beyond the planned size.
 */
#include "core/sftp/ranged_copy.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/sftp/file_pump.hpp"
#include "core/sftp/sftp_call.hpp"

namespace core::sftp {

namespace {

using CopyRange = std::function<core::Result<void>(SftpSession&, LIBSSH2_SFTP_HANDLE*, std::uint64_t start,
                                                   std::uint64_t end, const std::atomic<bool>* stop)>;

struct RangePlan {
    std::uint64_t size;
    std::string server_path;
    unsigned long open_flags;
    bool close_must_succeed;  // a write's last error may only show at CLOSE
};

// State shared by all threads of one copy. It keeps a reference to the plan, so the plan must
// outlive it. The position only moves forward and the stop flag is never cleared, so an object
// serves one run.
class RangeRun {
public:
    RangeRun(const RangePlan& plan, CopyRange copy) : m_plan(plan), m_copy(std::move(copy)) {}

    // Takes ranges until none is left or one failed.
    void drain(SftpSession& sftp, LIBSSH2_SFTP_HANDLE* handle) {
        while (!m_stop.load()) {
            const auto range = take_range();
            if (!range) return;
            const auto [start, end] = *range;
            // A pump that is stopped midway also returns success, so success here does not prove
            // the range is complete; the recorded error decides the outcome.
            if (auto copied = m_copy(sftp, handle, start, end, &m_stop); !copied) {
                fail(copied.error());
                return;
            }
        }
    }

    bool has_work() const { return !m_stop.load() && m_next.load() < m_plan.size; }

    // One helper: its own link and handle. Anything that goes wrong before
    // its first range only means it does not help.
    void help(const OpenLink& open_link) {
        if (!has_work()) return;
        auto link = open_link();
        // Asked again because opening a link takes time, and the other threads may have claimed
        // the rest meanwhile.
        if (!link || !has_work()) return;
        SftpSession& sftp = *link->sftp;
        const auto& path = m_plan.server_path;
        SftpHandle handle(sftp_call(sftp, [&] {
            return libssh2_sftp_open_ex(sftp.get(), path.data(), static_cast<unsigned int>(path.size()),
                                        m_plan.open_flags, 0, LIBSSH2_SFTP_OPENFILE);
        }));
        // No range has been claimed yet at this point, so giving up leaves no gap: the other
        // threads take them all.
        if (!handle) return;
        drain(sftp, handle.get());
        const int rc = close_handle(sftp, handle);
        // After a stop the close status is ignored, as an error is already recorded. For a
        // download it does not matter, since the handle was just read from.
        if (rc != 0 && m_plan.close_must_succeed && !m_stop.load()) fail(core::make_error(sftp.failure_text(rc)));
    }

    core::Result<void> result() {
        std::lock_guard lock(m_mutex);
        if (m_error) return *m_error;
        return {};
    }

private:
    // The next range to copy, [start, end), or nothing once all are taken.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> take_range() {
        std::uint64_t start = m_next.load();
        std::uint64_t length = 0;
        do {
            if (start >= m_plan.size) return std::nullopt;
            const std::uint64_t left = m_plan.size - start;
            // Ranges shrink as the file runs out, so links finish close together. If kMaxFileLinks
            // were 4, 800 MiB left would give a share of 100 MiB, before the two limits apply. The
            // outer min keeps the last range inside the file when less than kMinRangeBytes is
            // left.
            length = std::min(left, std::clamp(left / (2 * kMaxFileLinks), kMinRangeBytes, kRangeBytes));
        } while (!m_next.compare_exchange_weak(start, start + length));
        return std::make_pair(start, start + length);
    }

    void fail(const core::Error& error) {
        std::lock_guard lock(m_mutex);
        // Keeps the first error; later ones are often just consequences of it. It is stored before
        // the flag is raised.
        if (!m_error) m_error = error;
        m_stop.store(true);
    }

    const RangePlan& m_plan;
    CopyRange m_copy;
    std::atomic<std::uint64_t> m_next{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::optional<core::Error> m_error;
};

core::Result<void> run_ranges(SftpSession& sftp, LIBSSH2_SFTP_HANDLE* first, const RangePlan& plan,
                              const OpenLink& open_link, const CopyRange& copy) {
    RangeRun run(plan, copy);
    std::vector<std::thread> helpers;
    // Counts from 1 because the calling thread is itself one of the kMaxFileLinks. Helpers call
    // open_link at the same time, so it must allow concurrent calls.
    for (int i = 1; i < kMaxFileLinks; ++i) helpers.emplace_back([&] { run.help(open_link); });
    run.drain(sftp, first);
    // The helpers use run, open_link and the caller's file by reference or descriptor, so they
    // must all end before this function returns, also after an error.
    for (auto& helper : helpers) helper.join();
    return run.result();
}

// pump_upload or pump_download.
using Pump = core::Result<void> (*)(SftpSession&, LIBSSH2_SFTP_HANDLE*, int, std::optional<std::uint64_t>,
                                    std::uint64_t, std::size_t, const std::atomic<bool>*);

// The ranges over all links, then on the first link whatever lies past the
// planned size (the file grew since it was measured).
core::Result<void> copy_ranges(SftpSession& sftp, LIBSSH2_SFTP_HANDLE* first, int fd, const RangePlan& plan,
                               const OpenLink& open_link, Pump pump, std::size_t bytes) {
    auto ranges = run_ranges(sftp, first, plan, open_link,
                             [&](SftpSession& s, LIBSSH2_SFTP_HANDLE* h, std::uint64_t start, std::uint64_t end,
                                 const std::atomic<bool>* stop) { return pump(s, h, fd, start, end, bytes, stop); });
    if (!ranges) return ranges;
    // For a file that did not grow, this finds the end at once and copies nothing. With a planned
    // size of 0 no range is handed out, and this call moves the whole file.
    return pump(sftp, first, fd, plan.size, kToEndOfFile, bytes, nullptr);
}

}  // namespace

core::Result<void> upload_ranges(SftpSession& sftp, LIBSSH2_SFTP_HANDLE* first, int fd, std::uint64_t size,
                                 const std::string& server_path, const OpenLink& open_link, std::size_t buffer_bytes) {
    // Helpers open with the write flag alone, without create or truncate, so a late helper cannot
    // wipe ranges already written. The handle in first is not closed here; that stays with the
    // caller.
    return copy_ranges(sftp, first, fd, {size, server_path, LIBSSH2_FXF_WRITE, true}, open_link, pump_upload,
                       buffer_bytes);
}

core::Result<void> download_ranges(SftpSession& sftp, LIBSSH2_SFTP_HANDLE* first, int fd, std::uint64_t size,
                                   const std::string& server_path, const OpenLink& open_link, std::size_t read_bytes) {
    return copy_ranges(sftp, first, fd, {size, server_path, LIBSSH2_FXF_READ, false}, open_link, pump_download,
                       read_bytes);
}

}  // namespace core::sftp
