#pragma once
// Runs a blocking job on the calling thread (a command body already runs on
// a worker of the elastic runtime, so the job cannot starve other tasks). A
// job that ends with an exception, the equivalent of a panicked task, answers
// "task failed: {what}"; an entry guard it unwound through is poisoned.

#include <exception>
#include <string>
#include <utility>

#include "core/common/result.hpp"

namespace core::sftp {

template <class T, class Job>
core::Result<T> run_blocking_job(Job&& job) {
    try {
        return std::forward<Job>(job)();
    } catch (const std::exception& e) {
        return core::make_error(std::string("task failed: ") + e.what());
    } catch (...) {
        return core::make_error("task failed: unknown error");
    }
}

}  // namespace core::sftp
