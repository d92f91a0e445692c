// Reading the next table of a list on a second thread while the run resamples the current
// one. The reads alternate between two tables that the run owns; at most one read is in
// flight, so the reading thread never holds more than one table, its reader's buffer
// (below 64 KiB) and its stack. What a read finds is handed back whole, to be reported
// when the dialogue reaches that table: the reading thread prints nothing and touches
// nothing else of the run.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "io/byte_source.hpp"
#include "io/psd_reader.hpp"
#include "spectrum/psd_table.hpp"

namespace corvadel {

// Whether a run reads tables ahead: threads is the value of CORVADEL_THREADS (null when it
// is not set), cores what the machine has (0 when unknown). A value of 1 asks for the
// serial run, one of 2 or more for reading ahead; any other value counts as not set. Not
// set, a machine with one core (or an unknown count) runs serially.
bool read_ahead_wanted(const char* threads, unsigned cores);

// One table read: what read_psd_table returned, the band it found (on ok) and the table
// it filled.
struct table_read {
    table_result result;
    band file_band;
    const psd_table* table = nullptr;
};

class table_prefetch {
  public:
    // first and second: the tables reads alternate between; they outlive this object.
    table_prefetch(psd_table& first, psd_table& second) : tables_{&first, &second} {}
    table_prefetch(const table_prefetch&) = delete;
    table_prefetch& operator=(const table_prefetch&) = delete;
    // A read still in flight is cut short and waited for; its result is dropped.
    ~table_prefetch();

    // Reads in on this thread into the table handed out last (the caller is done with
    // it; a serial run uses the first table alone), and hands it out again. No read may be
    // in flight.
    table_read read_now(byte_source& in);

    // Starts reading in on the second thread into the table not handed out last (which
    // the caller no longer reads); on a machine that cannot start a thread, reads it here.
    // No read may be in flight.
    void start(std::unique_ptr<byte_source> in);

    // Whether a read was started and not yet taken.
    bool started() const { return in_ != nullptr; }

    // Waits for the read started last and hands its table out.
    table_read take();

  private:
    // The source of a read in flight, which the destructor can make end early.
    class stoppable_source final : public byte_source {
      public:
        explicit stoppable_source(std::unique_ptr<byte_source> in) : in_(std::move(in)) {}
        std::int64_t read_some(char* data, std::size_t size) override {
            return stop_.load(std::memory_order_relaxed) ? -1 : in_->read_some(data, size);
        }
        void stop() { stop_.store(true, std::memory_order_relaxed); }

      private:
        std::unique_ptr<byte_source> in_;
        std::atomic<bool> stop_{false};
    };

    void read_into(byte_source& in, int which);

    std::array<psd_table*, 2> tables_;
    int handed_out_ = 0;  // the table handed out last
    std::unique_ptr<stoppable_source> in_;
    std::thread reader_;
    table_read ahead_;  // written by the reading thread until it is joined
};

}  // namespace corvadel
