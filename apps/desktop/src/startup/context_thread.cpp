/*
 * Runs the context builder on a separate thread and hands its result back to the caller.
 * context_thread_main and thread_body share one ThreadWork: the caller fills in the inputs, the
 * thread stores the result, and the join lets the caller read it without a lock. An empty result
 * after the join means the builder threw.
 */
#include "apps/desktop/src/startup/context_thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace app {

namespace {

struct ThreadWork {
    const platform::AssetTable* assets;
    const ContextBuilder* build;
    std::optional<platform::AppContext> result;
};

// _exit runs no exit handlers or static destructors and flushes no streams, so both streams are
// flushed by hand first.
[[noreturn]] void fatal_exit(const std::string& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    _exit(101);
}

void* thread_body(void* data) {
    auto* work = static_cast<ThreadWork*>(data);
    // Named from inside: a name set by the creator after pthread_create can
    // arrive after the builder has already started.
    pthread_setname_np(pthread_self(), kContextThreadName);
    // No exception may leave a thread's start function, as that would terminate the process before
    // the joiner could report; it is caught here and the result stays empty.
    try {
        work->result.emplace((*work->build)(*work->assets));
    } catch (const std::exception& e) {
        // The thread's own fatal report; the joiner adds its line after.
        std::fprintf(stderr, "thread '%s' failed: %s\n", kContextThreadName, e.what());
    } catch (...) {
        std::fprintf(stderr, "thread '%s' failed: unknown error\n", kContextThreadName);
    }
    std::fflush(stderr);
    return nullptr;
}

}  // namespace

platform::AppContext context_thread_main(const platform::AssetTable& assets, const ContextBuilder& build) {
    // Lives on this stack frame while the thread uses it, which holds because every path that
    // returns joins the thread first.
    ThreadWork work{&assets, &build, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, kContextStackBytes);
    pthread_t thread{};
    // Skipped if the stack size was refused, so rc keeps the first error. The pthread calls return
    // the error number instead of setting errno, so the message is made from rc.
    if (rc == 0) rc = pthread_create(&thread, &attr, thread_body, &work);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        fatal_exit("fatal: unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)) +
                   " (os error " + std::to_string(rc) + ")");
    }
    pthread_join(thread, nullptr);
    if (!work.result) fatal_exit("fatal: the generated context failed during its creation");
    return std::move(*work.result);
}

}  // namespace app
