/*
 * Runs the table jobs on the calling thread and on one second thread started at the first offer,
 * both sharing a mutex-guarded list of offered jobs and one condition variable. Either thread
 * picks the first waiting job and runs it through run_job, which drops the lock during the work
 * and then records the job as done along with any exception. take waits for one index, running
 * waiting jobs itself in the meantime, then erases that job and rethrows its failure.
 */
#include "core/table_prefetch.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>
#include <utility>

namespace corvadel {

// A full, positive number decides: "3" gives true, "1" false. Values such as "0", "2x" or "" fall
// back to the core count.
bool read_ahead_wanted(const char* threads, unsigned cores) {
    if (threads != nullptr) {
        unsigned count = 0;
        const char* end = threads + std::strlen(threads);
        const auto [stop, error] = std::from_chars(threads, end, count);
        if (error == std::errc() && stop == end && count >= 1) {
            return count >= 2;
        }
    }
    return cores >= 2;
}

table_prefetch::~table_prefetch() {
    {
        // stopping_ is set under the lock so the second thread's wait predicate sees it. Running
        // jobs get their sources stopped so that the join below returns soon.
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        for (offered_job& job : jobs_) {
            if (job.state == job_state::running) {
                job.in.stop();
            }
        }
    }
    changed_.notify_all();
    if (second_.joinable()) {
        second_.join();
    }
}

void table_prefetch::offer(std::size_t index, std::unique_ptr<byte_source> in) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        jobs_.emplace_back(index, std::move(in));
    }
    changed_.notify_all();
    if (!second_started_) {
        second_started_ = true;
        // If the thread cannot be created, the error is swallowed and take runs every job.
        try {
            second_ = std::thread([this] { second_thread(); });
        } catch (const std::system_error&) {
            // One thread does it all: take runs every job.
        }
    }
}

bool table_prefetch::offered(std::size_t index) const {
    const std::lock_guard<std::mutex> hold(lock_);
    return std::any_of(jobs_.begin(), jobs_.end(),
                       [&](const offered_job& job) { return job.index == index; });
}

void table_prefetch::take(std::size_t index) {
    // index must have been offered and not yet taken. std::list keeps wanted valid while other
    // jobs are appended or run.
    std::unique_lock<std::mutex> hold(lock_);
    const auto wanted = std::find_if(jobs_.begin(), jobs_.end(),
                                     [&](const offered_job& job) { return job.index == index; });
    for (;;) {
        if (wanted->state == job_state::done) {
            const std::exception_ptr failure = wanted->failure;
            jobs_.erase(wanted);
            if (failure) {
                std::rethrow_exception(failure);
            }
            return;
        }
        if (wanted->state == job_state::waiting) {
            run_job(*wanted, false, hold);
        } else if (const auto other = first_waiting(); other != jobs_.end()) {
            run_job(*other, false, hold);
        } else {
            changed_.wait(hold);
        }
    }
}

std::list<table_prefetch::offered_job>::iterator table_prefetch::first_waiting() {
    return std::find_if(jobs_.begin(), jobs_.end(),
                        [](const offered_job& job) { return job.state == job_state::waiting; });
}

void table_prefetch::run_job(offered_job& job, bool second, std::unique_lock<std::mutex>& lock) {
    job.state = job_state::running;
    // The lock is dropped so the other thread can pick jobs meanwhile. job stays in place because
    // only take erases, and only jobs that are done.
    lock.unlock();
    std::exception_ptr failure;
    try {
        work_(job.index, job.in, second);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    job.failure = failure;
    job.state = job_state::done;
    changed_.notify_all();
}

void table_prefetch::second_thread() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return stopping_ || first_waiting() != jobs_.end(); });
        if (stopping_) {
            return;
        }
        run_job(*first_waiting(), true, hold);
    }
}

}  // namespace corvadel
