// Working on the next table of a list on a second thread while the run works on the
// current one. At most one job is in flight; the job touches only what the run set aside
// for it (docs/read-ahead.md), and what it finds is handed back whole, to be reported when
// the dialogue reaches that table: the second thread prints nothing.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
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
    using job = std::function<void(byte_source& in)>;

    table_prefetch() = default;
    table_prefetch(const table_prefetch&) = delete;
    table_prefetch& operator=(const table_prefetch&) = delete;
    // A job still in flight has its reading cut short (its source reports an error from
    // then on) and is waited for; what it made is dropped.
    ~table_prefetch();

    // Starts work(*in) on the second thread; on a machine that cannot start a thread, runs
    // it here. No job may be in flight.
    void start(std::unique_ptr<byte_source> in, job work);

    // Whether a job was started and not yet taken.
    bool started() const { return in_ != nullptr; }

    // Waits for the job started last; what it wrote may be read from then on. An exception
    // the job ended with is thrown here.
    void take();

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

    std::unique_ptr<stoppable_source> in_;
    job work_;
    std::exception_ptr failure_;
    std::thread worker_;
};

}  // namespace corvadel
