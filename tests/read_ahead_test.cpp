// Reading tables on two threads, ahead of the dialogue: the same run as the serial one, to
// the byte, and nothing opened early that anyone could see.
#include "core/table_prefetch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/console_files.hpp"
#include "core/memory_files.hpp"
#include "core/report.hpp"
#include "core/run_core.hpp"
#include "tests/run_program.hpp"

namespace corvadel {

namespace {

TEST(read_ahead_test, threads_and_cores_decide) {
    struct row {
        const char* threads;
        unsigned cores;
        bool ahead;
    };
    for (const row& r :
         {row{nullptr, 2, true}, row{nullptr, 16, true}, row{nullptr, 1, false},
          row{nullptr, 0, false}, row{"1", 8, false}, row{"2", 1, true}, row{"4", 0, true},
          row{"0", 8, true}, row{"0", 1, false}, row{"", 2, true}, row{"two", 1, false},
          row{"2x", 1, false}, row{"-1", 4, true}, row{" 1", 4, true}}) {
        EXPECT_EQ(read_ahead_wanted(r.threads, r.cores), r.ahead)
            << (r.threads ? r.threads : "(not set)") << ", " << r.cores << " cores";
    }
}

// Waits until done() holds, for ten seconds at most; whether it held.
template <typename Done>
bool wait_for(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// While the second thread is held up in a job, the run's thread does the jobs after it
// instead of waiting; every job runs once, each take returns once its job is done, and a
// job's failure comes out of its own take only.
TEST(read_ahead_test, the_thread_that_is_free_takes_the_next_table) {
    constexpr std::size_t count = 6;
    std::mutex lock;
    std::vector<std::pair<std::size_t, bool>> ran;  // index, on the second thread
    std::array<std::atomic<bool>, count> done{};
    std::atomic<int> here{0};
    std::atomic<bool> holding{false};
    bool held = true;
    table_prefetch jobs([&](std::size_t index, byte_source&, bool second) {
        if (second && index == 0) {
            // Held until the run's thread has done three other jobs.
            holding = true;
            held = wait_for([&] { return here.load() >= 3; });
        }
        if (index == 4) {
            throw std::runtime_error("job 4");
        }
        {
            const std::lock_guard<std::mutex> hold(lock);
            ran.emplace_back(index, second);
        }
        if (!second) {
            ++here;
        }
        done[index] = true;
    });
    for (std::size_t i = 0; i < count; ++i) {
        jobs.offer(i, std::make_unique<memory_source>(""));
    }
    ASSERT_TRUE(wait_for([&] { return holding.load(); }));
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(jobs.offered(i));
        if (i == 4) {
            EXPECT_THROW(jobs.take(i), std::runtime_error);
        } else {
            jobs.take(i);
            EXPECT_TRUE(done[i]) << i;
        }
        EXPECT_FALSE(jobs.offered(i));
    }
    EXPECT_TRUE(held);
    std::vector<std::size_t> indices;
    for (const auto& [index, second] : ran) {
        indices.push_back(index);
    }
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(indices, (std::vector<std::size_t>{0, 1, 2, 3, 5}));
}

// Jobs not started when the run ends are dropped, and the one in flight has its reading
// cut short.
TEST(read_ahead_test, ending_early_cuts_the_job_in_flight_short) {
    class endless final : public byte_source {
      public:
        std::int64_t read_some(char* data, std::size_t size) override {
            std::fill(data, data + size, ' ');
            return static_cast<std::int64_t>(size);
        }
    };
    std::atomic<int> started{0};
    std::atomic<bool> cut{false};
    {
        table_prefetch jobs([&](std::size_t, byte_source& in, bool) {
            ++started;
            std::array<char, 64> buffer;
            while (in.read_some(buffer.data(), buffer.size()) > 0) {
            }
            cut = true;
        });
        jobs.offer(0, std::make_unique<endless>());
        jobs.offer(1, std::make_unique<endless>());
        ASSERT_TRUE(wait_for([&] { return started.load() == 1; }));
    }
    EXPECT_TRUE(cut);
    EXPECT_EQ(started, 1);
}

// A table of n log-spaced points from 1 Hz to last Hz, amplitudes wandering by seed.
std::string table_text(int n, double last, unsigned seed) {
    std::string text;
    double a = 0.01;
    for (int j = 0; j < n; ++j) {
        seed = seed * 1103515245u + 12345u;
        a *= 1.0 + (static_cast<int>((seed >> 16) % 200) - 100) * 1e-4;
        std::array<char, 64> line;
        std::snprintf(line.data(), line.size(), "%.12g\t%.6e\n",
                      std::pow(last, static_cast<double>(j) / (n - 1)), a);
        text += line.data();
    }
    return text;
}

// Every file a run can see, and when it opened them: the length of the transcript at
// each opening.
class watched_files final : public run_files {
  public:
    explicit watched_files(memory_files& files, const std::string& transcript)
        : files_(files), transcript_(transcript) {}

    std::map<std::string, std::size_t> opened;  // by open_input, when the dialogue reached it
    std::map<std::string, std::size_t> ahead;   // by open_ahead, when read ahead
    // What will_write was told, from either thread: start and end of each range.
    std::vector<std::pair<const char*, const char*>> told;

    std::unique_ptr<byte_source> open_input(const std::string& name) override {
        opened.emplace(name, transcript_.size());
        return files_.open_input(name);
    }
    std::unique_ptr<byte_source> open_ahead(const std::string& name) override {
        std::unique_ptr<byte_source> f = files_.open_ahead(name);
        if (f != nullptr) {
            ahead.emplace(name, transcript_.size());
        }
        return f;
    }
    bool is_input(const std::string& name) override { return files_.is_input(name); }
    std::unique_ptr<output_file> open_output(const std::string& name) override {
        return files_.open_output(name);
    }
    bool is_written(const std::string& name) override { return files_.is_written(name); }
    std::string found_beside_list(const std::string& list_name, const std::string& name) override {
        return files_.found_beside_list(list_name, name);
    }
    bool same_file(const std::string& a, const std::string& b) override {
        return files_.same_file(a, b);
    }
    std::optional<std::string> existing_start(const std::string& name, std::size_t size) override {
        return files_.existing_start(name, size);
    }
    void will_write(void* start, std::size_t bytes) override {
        const std::lock_guard<std::mutex> hold(told_lock_);
        const char* from = static_cast<const char*>(start);
        told.emplace_back(from, from + bytes);
    }

  private:
    memory_files& files_;
    const std::string& transcript_;
    std::mutex told_lock_;
};

struct core_run {
    std::string transcript;
    run_result result;
    std::string report;
    std::map<std::string, std::string> outputs;
    std::map<std::string, std::size_t> opened;
    std::map<std::string, std::size_t> ahead;
    std::vector<std::pair<const char*, const char*>> told;
};

core_run run_on(memory_files files, run_settings settings, bool read_ahead, run_state& state) {
    settings.second_thread = read_ahead;
    core_run run;
    watched_files watched(files, run.transcript);
    run.result = run_core(
        state, "list.txt", settings, watched,
        [&](std::string_view text) { run.transcript += text; },
        [] {
            return prompt_answer{token_status::read, "out.psd"};
        });
    run.report = report_json(run.result, settings);
    run.outputs = files.outputs;
    run.opened = watched.opened;
    run.ahead = watched.ahead;
    run.told = watched.told;
    return run;
}

// Lists that end every way a run can end, each run serially and reading ahead: the
// transcript, the report, every file written and the status are the same.
TEST(read_ahead_test, every_ending_is_the_serial_runs) {
    const std::string good = "20 0.01\n80 0.04\n350 0.04\n2000 0.007\n";
    const std::string wide = table_text(3000, 5000.0, 7);
    const std::string far = table_text(5000, 150'000.0, 11);
    std::string hundred_and_one;
    for (int i = 0; i < 101; ++i) {
        hundred_and_one += "g.psd 0.01\n";
    }
    struct row {
        const char* label;
        std::string list;
        run_settings settings = {};
        std::vector<std::string> pipes = {};
        std::vector<std::string> unwritable = {};
    };
    run_settings checks;
    checks.damage_name = "damage.txt";
    checks.breakpoints_name = "spec.psd";
    checks.report_name = "report.json";
    // Every table's moments are integrated on the thread that reads it.
    run_settings ers_and_fds;
    ers_and_fds.damage_name = "damage.txt";
    ers_and_fds.ers_name = "ers.txt";
    ers_and_fds.test_duration = duration{2.0, time_unit::h};
    ers_and_fds.synthesis = synthesis_method::fds;
    ers_and_fds.quality_factor = 25.0;
    // warned.psd is read ahead while tiny.psd is resampled, which then fails: the run never
    // reached it, and writes its report there as the serial run does.
    run_settings report_over_unread;
    report_over_unread.report_name = "warned.psd";
    const row rows[] = {
        {"three tables", "g.psd 0.25\nw.psd 0.25\ng.psd 0.5\n"},
        {"with every check", "w.psd 0.5\ng.psd 0.25\nw.psd 0.25\n", checks},
        {"with every check, tables far above the band", "far.psd 0.5\ng.psd 0.25\nfar.psd 0.25\n",
         checks},
        {"with the ERS check and the FDS synthesis", "w.psd 0.5\nfar.psd 0.25\ng.psd 0.25\n",
         ers_and_fds},
        {"an amplitude error with a warned table after it",
         "g.psd 0.5\nbad_amp.psd 0.25\nwarned.psd 0.25\n"},
        {"a frequency error after a table", "g.psd 0.5\nbad_freq.psd 0.5\ng.psd 0.5\n"},
        {"an rms error, then a table that fails", "g.psd 0.5\ntiny.psd 0.5\nbad_amp.psd 1\n"},
        {"a missing table", "g.psd 0.5\nmissing.psd 0.5\ng.psd 1\n"},
        {"a name too long", "g.psd 0.5\n" + std::string(5000, 'n') + " 1\n"},
        {"no ratio at the end", "w.psd 0.5\ng.psd"},
        {"a ratio on the next line and text after it", "g.psd\n0.5x w.psd 0.5\n"},
        {"101 entries", hundred_and_one},
        {"100 entries", hundred_and_one.substr(11)},
        {"a table read only when reached",
         "g.psd 0.5\npipe.psd 0.25\nw.psd 0.25\n",
         {},
         {"pipe.psd"}},
        {"a list read only when reached", "g.psd 0.5\nw.psd 0.5\n", {}, {"list.txt"}},
        {"the report over a table the run never reached",
         "g.psd 0.5\ntiny.psd 0.25\nwarned.psd 0.25\n", report_over_unread},
        // The damage check's work begins beside the output's prompt.
        {"the damage check asked for, the output not written",
         "w.psd 0.5\nfar.psd 0.5\n",
         checks,
         {},
         {"out.psd"}},
        {"the damage check made, its table not written",
         "w.psd 0.5\nfar.psd 0.5\n",
         checks,
         {},
         {"damage.txt"}},
    };
    auto state = std::make_unique<run_state>();
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        memory_files files;
        files.inputs["list.txt"] = r.list;
        files.inputs["g.psd"] = good;
        files.inputs["pipe.psd"] = good;
        files.inputs["w.psd"] = wide;
        files.inputs["far.psd"] = far;
        files.inputs["bad_amp.psd"] = "20 0.01\n80 0\n";
        files.inputs["bad_freq.psd"] = "20 0.01\n300000 0.01\n";
        files.inputs["tiny.psd"] = "20 1e-30\n80 1e-30\n";
        files.inputs["warned.psd"] = "20 0.01\n10 0.02\n2000 0.01\nend\n";
        files.read_when_reached.insert(r.pipes.begin(), r.pipes.end());
        files.unwritable.insert(r.unwritable.begin(), r.unwritable.end());
        const core_run serial = run_on(files, r.settings, false, *state);
        const core_run ahead = run_on(files, r.settings, true, *state);
        EXPECT_EQ(ahead.transcript, serial.transcript);
        EXPECT_EQ(ahead.report, serial.report);
        EXPECT_EQ(ahead.outputs, serial.outputs);
        EXPECT_EQ(ahead.result.exit_status, serial.result.exit_status);
        EXPECT_EQ(ahead.opened, serial.opened);  // open_input: when the dialogue reaches it
        EXPECT_TRUE(serial.ahead.empty());
        for (const std::string& pipe : r.pipes) {
            EXPECT_EQ(ahead.ahead.count(pipe), 0u) << pipe;
        }
    }
}

// The second table is read while the first is resampled; the one that may be read only
// when reached is opened after the table before it has printed its rms, and the next
// regular one is read ahead again.
TEST(read_ahead_test, a_table_read_only_when_reached_is_opened_there) {
    memory_files files;
    files.inputs["list.txt"] = "a.psd 0.5\nb.psd 0.25\npipe.psd 0.25\nc.psd 0.5\n";
    for (const char* name : {"a.psd", "b.psd", "pipe.psd", "c.psd"}) {
        files.inputs[name] = table_text(500, 3000.0, static_cast<unsigned>(name[0]));
    }
    files.read_when_reached.insert("pipe.psd");
    auto state = std::make_unique<run_state>();
    const core_run run = run_on(files, {}, true, *state);
    ASSERT_EQ(run.result.files.size(), 4u) << run.transcript;
    const auto rms_of = [&](const std::string& name) {
        const std::size_t opened = run.transcript.find("File: " + name);
        return run.transcript.find(" rms = ", opened);
    };
    EXPECT_LT(run.ahead.at("b.psd"), rms_of("a.psd"));
    EXPECT_LT(run.ahead.at("c.psd"), rms_of("pipe.psd"));
    EXPECT_EQ(run.ahead.count("pipe.psd"), 0u);
    EXPECT_GT(run.opened.at("pipe.psd"), rms_of("b.psd"));
}

// A named pipe between regular tables, on the file system: its writer finds it opened
// only once the run has printed the rms of the table before it.
TEST(read_ahead_test, a_fifo_is_opened_when_the_dialogue_reaches_it) {
    temp_folder dir;
    const std::string fifo = (dir.path() / "fifo.psd").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string before = dir.write("before.psd", table_text(100'000, 150'000.0, 3));
    const std::string after = dir.write("after.psd", table_text(1000, 2000.0, 4));
    const std::string list =
        dir.write("list.txt", before + " 0.5\n" + fifo + " 0.25\n" + after + " 0.25\n");

    std::mutex lock;
    std::string transcript;
    std::string at_open;
    int opens = 0;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Writes the table once a reader has the FIFO open (no reader: ENXIO), and closes it.
        const auto serve = [&](std::chrono::steady_clock::time_point until) {
            int fd = -1;
            while (!done && (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::microseconds(10));
            }
            if (fd < 0) {
                return;
            }
            {
                const std::lock_guard<std::mutex> hold(lock);
                if (opens++ == 0) {
                    at_open = transcript;
                }
            }
            fcntl(fd, F_SETFL, 0);
            const std::string text = "20 0.01\n2000 0.01\n";
            EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            close(fd);
        };
        const auto now = std::chrono::steady_clock::now();
        serve(now + std::chrono::seconds(60));
        // A run that opened the FIFO a second time would wait for ever: it is served too,
        // after a while, and the count shows it.
        while (!done && std::chrono::steady_clock::now() < now + std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        serve(now + std::chrono::seconds(60));
    });
    run_settings settings;
    settings.second_thread = true;
    console_files files;
    auto state = std::make_unique<run_state>();
    const run_result result = run_core(
        *state, list, settings, files,
        [&](std::string_view text) {
            const std::lock_guard<std::mutex> hold(lock);
            transcript += text;
        },
        [&] {
            return prompt_answer{token_status::read, (dir.path() / "out.psd").string()};
        });
    done = true;
    writer.join();
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(result.files.size(), 3u);
    EXPECT_EQ(result.exit_status, written_with_warnings);  // before.psd reaches 150 kHz
    const std::string before_rms = "File: " + before;
    ASSERT_NE(at_open.find(before_rms), std::string::npos) << at_open;
    EXPECT_NE(at_open.find(" rms = ", at_open.find(before_rms)), std::string::npos) << at_open;
    EXPECT_NE(transcript.find("File: " + after), std::string::npos);
}

}  // namespace

// The memory a run says it is about to fill lies inside its state, and covers each table
// as far as its file's size tells, on the thread that reads it.
TEST(read_ahead_test, the_memory_told_of_lies_in_the_state) {
    memory_files files;
    files.inputs["list.txt"] = "far.psd 0.5\nfar.psd 0.25\nsmall.psd 0.25\n";
    files.inputs["far.psd"] = table_text(20'000, 150'000.0, 5);
    files.inputs["small.psd"] = "20 0.01\n2000 0.01\n";
    auto state = std::make_unique<run_state>();
    const char* state_from = reinterpret_cast<const char*>(state.get());
    const char* state_to = state_from + sizeof(run_state);
    run_settings checks;
    checks.damage_name = "damage.txt";
    for (const bool read_ahead : {false, true}) {
        SCOPED_TRACE(read_ahead ? "two threads" : "one thread");
        const core_run run = run_on(files, checks, read_ahead, *state);
        ASSERT_EQ(run.result.files.size(), 3u) << run.transcript;
        ASSERT_FALSE(run.told.empty());
        for (const auto& [from, to] : run.told) {
            EXPECT_LE(state_from, from);
            EXPECT_LT(from, to);
            EXPECT_LE(to, state_to);
        }
        const std::size_t far_bytes = files.inputs["far.psd"].size() / 8 * sizeof(double);
        for (const psd_table* table : {&state->table, &state->table_ahead}) {
            const char* freq = reinterpret_cast<const char*>(table->freq.data());
            const bool told = std::any_of(run.told.begin(), run.told.end(), [&](const auto& r) {
                return r.first == freq && r.second == freq + far_bytes;
            });
            EXPECT_EQ(told, read_ahead || table == &state->table);
        }
    }
}

// Mapping pages ahead changes no byte, whatever the range, and a regular file tells its
// size where a FIFO cannot.
TEST(read_ahead_test, populating_memory_changes_nothing) {
    std::vector<std::uint64_t> data(3 << 16);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = i * 0x9E3779B97F4A7C15ull;
    }
    const std::vector<std::uint64_t> before = data;
    char* bytes = reinterpret_cast<char*>(data.data());
    for (const auto& [offset, size] :
         std::vector<std::pair<std::size_t, std::size_t>>{{0, 0},
                                                          {1, 10},
                                                          {3, 4096},
                                                          {4095, 8193},
                                                          {0, data.size() * 8},
                                                          {7, data.size() * 8 - 7}}) {
        platform::populate_memory(bytes + offset, size);
    }
    EXPECT_EQ(data, before);

    temp_folder dir;
    const std::string text = table_text(1000, 2000.0, 9);
    const std::unique_ptr<platform::input_file> file =
        platform::open_input_file(dir.write("t.psd", text));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size_hint(), static_cast<std::int64_t>(text.size()));
    const std::string fifo = (dir.path() / "fifo.psd").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR);  // keeps the open below from waiting
    ASSERT_GE(writer, 0);
    const std::unique_ptr<platform::input_file> pipe = platform::open_input_file(fifo);
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(pipe->size_hint(), -1);
    close(writer);
    EXPECT_EQ(memory_source("12345").size_hint(), 5);
}

}  // namespace corvadel
