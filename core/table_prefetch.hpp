// Working on the tables of a list on two threads: the run's own and a second one. The run
// offers the tables that may be read before the dialogue reaches them, in list order;
// either thread takes the first offered table nobody has taken yet, so that the faster
// core does more of them. Each job touches only what the run set aside for its table and
// its thread (docs/read-ahead.md); what it finds is reported when the dialogue reaches
// that table: the second thread prints nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "io/byte_source.hpp"

namespace corvadel {

// Whether a run reads tables ahead: threads is the value of CORVADEL_THREADS (null when it
// is not set), cores what the machine has (0 when unknown). A value of 1 asks for the
// serial run, one of 2 or more for reading ahead; any other value counts as not set. Not
// set, a machine with one core (or an unknown count) runs serially.
bool read_ahead_wanted(const char* threads, unsigned cores);

class table_prefetch {
  public:
    // work(index, in, second): the work on the table of the list's entry index, read from
    // in; second tells whether the second thread runs it, so that each thread works in a
    // place of its own.
    using job = std::function<void(std::size_t index, byte_source& in, bool second)>;

    explicit table_prefetch(job work) : work_(std::move(work)) {}
    table_prefetch(const table_prefetch&) = delete;
    table_prefetch& operator=(const table_prefetch&) = delete;
    // Jobs still in flight have their reading cut short (their sources report an error
    // from then on) and are waited for; jobs not started are dropped, and so is what any
    // of them made.
    ~table_prefetch();

    // Offers the table of entry index, read from in, to either thread. Each index is
    // offered at most once, in increasing order. The second thread starts with the first
    // offer; on a machine that cannot start one, every job runs in take.
    void offer(std::size_t index, std::unique_ptr<byte_source> in);

    // Whether index was offered and not yet taken.
    bool offered(std::size_t index) const;

    // Returns once the job of index (offered, not yet taken) is done, and what it wrote
    // may be read; until then this thread works on offered jobs itself: index's if nobody
    // has started it, else the first one not started. An exception the job of index ended
    // with is thrown here.
    void take(std::size_t index);

  private:
    // The source of a job in flight, which the destructor can make end early.
    class stoppable_source final : public byte_source {
      public:
        explicit stoppable_source(std::unique_ptr<byte_source> in) : in_(std::move(in)) {}
        std::int64_t read_some(char* data, std::size_t size) override {
            return stop_.load(std::memory_order_relaxed) ? -1 : in_->read_some(data, size);
        }
        std::int64_t size_hint() const override { return in_->size_hint(); }
        void stop() { stop_.store(true, std::memory_order_relaxed); }

      private:
        std::unique_ptr<byte_source> in_;
        std::atomic<bool> stop_{false};
    };

    enum class job_state { waiting, running, done };
    struct offered_job {
        offered_job(std::size_t i, std::unique_ptr<byte_source> source)
            : index(i), in(std::move(source)) {}
        std::size_t index;
        stoppable_source in;
        job_state state = job_state::waiting;
        std::exception_ptr failure;
    };

    std::list<offered_job>::iterator first_waiting();
    // Runs job here (its state set to running, lock held on entry and on return).
    void run_job(offered_job& job, bool second, std::unique_lock<std::mutex>& lock);
    void second_thread();

    job work_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::list<offered_job> jobs_;  // offered and not taken, in list order
    bool stopping_ = false;
    bool second_started_ = false;
    std::thread second_;
};

}  // namespace corvadel
