#include "io/psd_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <random>
#include <tuple>
#include <utility>

#include "app/platform.hpp"
#include "io/byte_source.hpp"
#include "io/table_text.hpp"
#include "io/text_input.hpp"
#include "tests/run_program.hpp"

namespace corvadel {

namespace {

struct read_outcome {
    table_result result;
    band b;
    std::unique_ptr<psd_table> table;
};

read_outcome read_text(const std::string& text, std::size_t chunk = SIZE_MAX) {
    memory_source in(text, chunk);
    read_outcome out{{}, band{-7, -7}, std::make_unique<psd_table>()};
    out.result = read_psd_table(in, *out.table, out.b);
    return out;
}

// Points at 0.5, 1.5, ... Hz with amplitude 0.5.
std::string points_text(int count, const char* line_end) {
    std::string text;
    for (int j = 0; j < count; ++j) {
        text += std::to_string(j) + ".5 0.5" + line_end;
    }
    return text;
}

}  // namespace

TEST(psd_reader_test, reads_points_stops_and_refuses_amplitudes) {
    const int max = max_points;
    const band unchanged{-7, -7};
    const band none{0, -1};
    struct row {
        std::string text;
        table_status status;
        int last_index;  // -2: not checked (the table is not used after an error)
        band b;
    };
    const row rows[] = {
        // Any white space; band ends truncated toward zero.
        {"20.5\t0.01\r\n80 0.04\r\n\r\n350 \t 4e-2\n2000.9 7e-3", table_status::ok, 3, {20, 2000}},
        // Reading stops silently at text that is not a number.
        {"10 1\n20 2\nend of table\n30 3\n", table_status::ok, 1, {10, 20}},
        // Falling frequencies are kept as written.
        {"21.5 1 20.3 1", table_status::ok, 1, {21, 20}},
        {"-0.5 1 0.9 2", table_status::ok, 1, {0, 0}},
        // No points: an empty band.
        {"", table_status::ok, -1, none},
        {" \r\n", table_status::ok, -1, none},
        {"freq amp\n10 1\n", table_status::ok, -1, none},
        // At most max_points; whatever follows is never converted, not even a bad amplitude.
        {points_text(max, "\n"), table_status::ok, max - 1, {0, max - 1}},
        {points_text(max, "\r\n"), table_status::ok, max - 1, {0, max - 1}},
        {points_text(max, "\n") + "5 0\n", table_status::ok, max - 1, {0, max - 1}},
        // Amplitudes not greater than 0, or missing.
        {"10 1\n20 0\n", table_status::amplitude_error, -2, unchanged},
        {"10 0\n", table_status::amplitude_error, -2, unchanged},
        {"10 1 20 -0.5 30 1", table_status::amplitude_error, -2, unchanged},
        {"10 nan 20 1", table_status::amplitude_error, -2, unchanged},
        {"10 -inf", table_status::amplitude_error, -2, unchanged},
        {"10 1\n20", table_status::amplitude_error, -2, unchanged},
        {"10 1\n20 x", table_status::amplitude_error, -2, unchanged},
        {"10 1\n20\r\n\r\n", table_status::amplitude_error, -2, unchanged},
    };
    for (const row& r : rows) {
        const read_outcome out = read_text(r.text);
        const std::string shown = r.text.substr(0, 40);
        ASSERT_EQ(out.result.status, r.status) << shown;
        if (r.last_index != -2) {
            EXPECT_EQ(out.table->last_index, r.last_index) << shown;
        }
        EXPECT_EQ(out.b.first, r.b.first) << shown;
        EXPECT_EQ(out.b.last, r.b.last) << shown;
    }
    const read_outcome first = read_text(rows[0].text);
    EXPECT_EQ(first.table->freq[0], 20.5);
    EXPECT_EQ(first.table->amp[2], 0.04);
    EXPECT_EQ(first.table->freq[3], 2000.9);
    EXPECT_EQ(first.table->amp[3], 0.007);
}

TEST(psd_reader_test, refuses_band_ends_outside_the_grid) {
    struct row {
        const char* text;
        double bad;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const row rows[] = {
        {"-1 1 10 1", -1.0},      {"10 1 200000 1", 200000.0}, {"1e9 1 10 1", 1e9},
        {"inf 1 10 1", inf},      {"10 1 -inf 1", -inf},       {"-5 1 1e6 1", -5.0},
        {"10 1 1e300 1 20 1", 0}, {"10 1 nan 1 20 1", 0},
    };
    for (const row& r : rows) {
        const read_outcome out = read_text(r.text);
        if (r.bad == 0) {  // out-of-range frequencies inside the table are accepted
            EXPECT_EQ(out.result.status, table_status::ok) << r.text;
            continue;
        }
        ASSERT_EQ(out.result.status, table_status::frequency_error) << r.text;
        EXPECT_EQ(out.result.bad_frequency, r.bad) << r.text;
        EXPECT_EQ(out.b.first, -7) << "band left unchanged";
    }
    const read_outcome nan_first = read_text("nan 1 10 1");
    ASSERT_EQ(nan_first.result.status, table_status::frequency_error);
    EXPECT_TRUE(std::isnan(nan_first.result.bad_frequency));
    // Amplitudes are checked as points are read, before any band end.
    EXPECT_EQ(read_text("1e9 1 10 0").result.status, table_status::amplitude_error);
    // The edges themselves: just inside the grid on both sides.
    const read_outcome edges = read_text("-0.999 1 199999.99 1");
    ASSERT_EQ(edges.result.status, table_status::ok);
    EXPECT_EQ(edges.b.first, 0);
    EXPECT_EQ(edges.b.last, 199999);
}

}  // namespace corvadel

namespace corvadel {

TEST(psd_reader_test, tells_the_lines_of_a_fall_an_error_and_the_stop) {
    struct row {
        std::string text;
        table_status status;
        std::int64_t amplitude_error_line;
        std::int64_t first_fall_line;
        std::int64_t stop_line;
    };
    const row rows[] = {
        {"10 1\n20 2\n15 3\n", table_status::ok, 0, 3, 0},
        {"10 1\r\n20 2\r\n\r\n15 3\r\n12 1\r\nend\r\n", table_status::ok, 0, 4, 6},
        {"10\n1 5 2\n# comment", table_status::ok, 0, 2, 3},
        {"10 1 20 1\n\n  \n", table_status::ok, 0, 0, 0},
        {"\r\r\n\n-x", table_status::ok, 0, 0, 3},
        {"1 2\n-", table_status::ok, 0, 0, 2},
        {"10 1\n\n  20 0\n", table_status::amplitude_error, 3, 0, 0},
        {"10 1\n5 2\n20\n\n", table_status::amplitude_error, 3, 2, 0},
    };
    for (const row& r : rows) {
        for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{2}}) {
            const read_outcome out = read_text(r.text, chunk);
            ASSERT_EQ(out.result.status, r.status) << r.text;
            EXPECT_EQ(out.result.amplitude_error_line, r.amplitude_error_line) << r.text;
            EXPECT_EQ(out.result.first_fall_line, r.first_fall_line) << r.text;
            EXPECT_EQ(out.result.stop_line, r.stop_line) << r.text;
            EXPECT_FALSE(out.result.more_after_max_points);
        }
    }
    const std::string full = points_text(max_points, "\n");
    for (const auto& [tail, more, stop] :
         {std::tuple{"\n \n", false, 0}, {"\n\nx", true, 3}, {"-1 1", true, 1}}) {
        const read_outcome out = read_text(full + tail);
        ASSERT_EQ(out.result.status, table_status::ok);
        EXPECT_EQ(out.result.more_after_max_points, more) << tail;
        EXPECT_EQ(out.result.stop_line, stop == 0 ? 0 : max_points + stop) << tail;
    }
}

// The first point whose amplitude is on a later line than its frequency, and the point
// whose frequency is refused, each by the line of its frequency.
TEST(psd_reader_test, tells_the_lines_of_a_split_point_and_a_refused_frequency) {
    struct row {
        std::string text;
        table_status status;
        std::int64_t first_split_line;
        std::int64_t frequency_error_line;  // also checks bad_frequency against bad
        double bad;
        std::int64_t amplitude_error_line;
    };
    const std::string near_full = points_text(max_points - 1, "\n");
    const row rows[] = {
        // One number per line: every point is split; the first is named.
        {"10\n1\n20\n1\n", table_status::ok, 1, 0, 0, 0},
        {"10 1\n20\r\n\r\n0.5 30 1\n", table_status::ok, 2, 0, 0, 0},
        {"10 1\n20 1\r\r30 1", table_status::ok, 0, 0, 0, 0},
        // An amplitude missing on line 2: the next numbers shift, the error comes later.
        {"10 1\n20\n30 1\n40 1\n", table_status::amplitude_error, 2, 0, 0, 4},
        // The failing point counts; a missing amplitude has no line.
        {"10\n0\n", table_status::amplitude_error, 1, 0, 0, 1},
        {"10 1\n20\n", table_status::amplitude_error, 0, 0, 0, 2},
        {"10 1\n20 0\n30\n1\n", table_status::amplitude_error, 0, 0, 0, 2},
        // Refused frequencies: the first point's line, or the last's.
        {"10 1\n20 1\n250000 1\n", table_status::frequency_error, 0, 3, 250000, 0},
        {"\n\n-5\n1\n10 1\n", table_status::frequency_error, 3, 3, -5, 0},
        {"-1 1\n1e9 1", table_status::frequency_error, 0, 1, -1, 0},
        {"10 1\n20 1\n\n1e6 1\nend\n", table_status::frequency_error, 0, 4, 1e6, 0},
        {"10 1 20 1\n\n\n\n300000\n\n1", table_status::frequency_error, 5, 5, 300000, 0},
        {near_full + "250000 1\n", table_status::frequency_error, 0, max_points, 250000, 0},
        // Beyond max_points nothing is read, nor refused.
        {near_full + "1 1\n250000 1\n", table_status::ok, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{3}}) {
            if (r.text.size() > 100 && chunk != SIZE_MAX) {
                continue;
            }
            const read_outcome out = read_text(r.text, chunk);
            const std::string shown = r.text.substr(0, 40);
            ASSERT_EQ(out.result.status, r.status) << shown;
            EXPECT_EQ(out.result.first_split_line, r.first_split_line) << shown;
            EXPECT_EQ(out.result.frequency_error_line, r.frequency_error_line) << shown;
            EXPECT_EQ(out.result.bad_frequency, r.bad) << shown;
            EXPECT_EQ(out.result.amplitude_error_line, r.amplitude_error_line) << shown;
        }
    }
}

TEST(psd_reader_test, skips_a_byte_order_mark_at_the_very_start) {
    const std::string mark = "\xEF\xBB\xBF";
    struct row {
        std::string text;
        int last_index;
        std::int64_t stop_line;
    };
    const row rows[] = {
        {mark + "10 1\r\n20 1\r\n", 1, 0},
        {mark + "\n10 1\nx", 0, 3},
        {mark, -1, 0},
        {mark.substr(0, 2) + "10 1", -1, 1},
        {mark + mark + "10 1", -1, 1},
        {"10 1\n" + mark + "20 1", 0, 2},
    };
    for (const row& r : rows) {
        for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{2}}) {
            const read_outcome out = read_text(r.text, chunk);
            ASSERT_EQ(out.result.status, table_status::ok) << r.text;
            EXPECT_EQ(out.table->last_index, r.last_index) << r.text;
            EXPECT_EQ(out.result.stop_line, r.stop_line) << r.text;
        }
    }
    const read_outcome marked = read_text(mark + "20.5 0.01\n\n2000 0.007\n", 1);
    EXPECT_EQ(marked.table->freq[0], 20.5);
    EXPECT_EQ(marked.table->amp[1], 0.007);
    EXPECT_EQ(marked.b.first, 20);
    EXPECT_EQ(marked.b.last, 2000);
    const read_outcome refused = read_text(mark + "\n\n-3 1\n10 1\n");
    EXPECT_EQ(refused.result.frequency_error_line, 3);
}

// The commonest mistakes named: a table saved as UTF-16 is refused before any point, and a
// decimal comma right after a number is told with its line. Read in one piece, and byte by
// byte, where the comma's neighbours come in separate reads.
TEST(psd_reader_test, names_utf16_and_decimal_commas) {
    struct row {
        std::string text;
        table_status status;
        std::int64_t comma_line;
    };
    const row rows[] = {
        {std::string("\xFF\xFE") + "2\0" + "0\0", table_status::utf16, 0},
        {std::string("\xFE\xFF") + "\0" + "2", table_status::utf16, 0},
        {"\xFF", table_status::ok, 0},
        {"\xFE", table_status::ok, 0},
        {"20,5 0,01\n", table_status::amplitude_error, 1},
        {"20 0,01\n", table_status::amplitude_error, 1},
        {"20 1\n\n30\n0,5\n", table_status::amplitude_error, 4},
        {"20 1\n30,\n", table_status::amplitude_error, 0},
        {"20 1\n30 ,5\n", table_status::amplitude_error, 0},
        {"20 1\n30.,5\n", table_status::amplitude_error, 0},
        {"20 1\n30,x\n", table_status::amplitude_error, 0},
        {"20 0\n", table_status::amplitude_error, 0},
    };
    for (const row& r : rows) {
        for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}}) {
            const read_outcome out = read_text(r.text, chunk);
            EXPECT_EQ(out.result.status, r.status) << r.text;
            EXPECT_EQ(out.result.decimal_comma_line, r.comma_line) << r.text;
        }
    }
}

// A letter typed into a number ("8OO" for 800) ends the number early, so the error falls
// on the amplitude: the letter is told with its line, where it follows a number at once.
TEST(psd_reader_test, names_a_letter_that_runs_into_a_number) {
    struct row {
        std::string text;
        std::int64_t letter_line;
        char letter;
    };
    const row rows[] = {
        {"20 1\n8OO 0.16\n", 2, 'O'},    {"20 1\n\n2l0\n1\n", 3, 'l'}, {"20 1\n80.Z\n", 2, 'Z'},
        {"20 1\n80. Z\n", 0, 0},         {"20 0a\n", 1, 'a'},          {"20 1\n800 O.16\n", 0, 0},
        {"20 1\n800\nO.16\n", 0, 0},     {"20 0,5\n", 0, 0},           {"20 1\n800 -1\n", 0, 0},
        {"20 1\n800 0\xC3\xA9\n", 0, 0},
    };
    for (const row& r : rows) {
        for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}}) {
            const read_outcome out = read_text(r.text, chunk);
            EXPECT_EQ(out.result.status, table_status::amplitude_error) << r.text;
            EXPECT_EQ(out.result.letter_line, r.letter_line) << r.text;
            EXPECT_EQ(out.result.letter, r.letter) << r.text;
        }
    }
}

// A long table as instruments and scripts write it, the bulk read a run of points at a time:
// every value the C library's "%lf %lf" gives for its line, to the bit, and the lines of
// the falls and of the stop, whatever the source's pieces and however the buffer's ends
// cut the numbers.
TEST(psd_reader_test, reads_a_long_table_as_the_c_library_reads_each_line) {
    std::mt19937_64 random(30);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const char* formats[] = {"%f\t%e\n",      "%.3f %.15g\n", "%.12f  %.9e\r\n", "%g\t%g\n",
                             "%.17g %.17g\n", "%.0f %.30f\n", "+%.8f %.20e\n"};
    std::string text;
    std::vector<std::pair<double, double>> want;
    std::int64_t first_fall_line = 0;
    double f = 1.0;
    const int count = 20'000;
    for (int j = 0; j < count; ++j) {
        const bool falls = j % 997 == 500;
        f = falls ? f * 0.5 : f * (1.0 + 0.0005 * unit(random));
        const double a = std::pow(10.0, -12.0 + 14.0 * unit(random));
        char line[200];
        std::snprintf(line, sizeof line, formats[j / 13 % std::size(formats)], f, a);
        double freq = 0.0;
        double amp = 0.0;
        ASSERT_EQ(std::sscanf(line, "%lf %lf", &freq, &amp), 2) << line;
        if (j > 0 && freq < want.back().first && first_fall_line == 0) {
            first_fall_line = j + 1;
        }
        want.emplace_back(freq, amp);
        text += line;
    }
    text += "end\n";
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{7}, std::size_t{4099}}) {
        const read_outcome out = read_text(text, chunk);
        ASSERT_EQ(out.result.status, table_status::ok);
        ASSERT_EQ(out.table->last_index, count - 1);
        for (int j = 0; j < count; ++j) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(out.table->freq[j]),
                      std::bit_cast<std::uint64_t>(want[j].first))
                << "line " << j + 1 << " chunk " << chunk;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(out.table->amp[j]),
                      std::bit_cast<std::uint64_t>(want[j].second))
                << "line " << j + 1 << " chunk " << chunk;
        }
        EXPECT_EQ(out.result.first_fall_line, first_fall_line);
        EXPECT_EQ(out.result.first_split_line, 0);
        EXPECT_EQ(out.result.stop_line, count + 1);
    }
}

namespace {

// Bytes of memory allocated and not yet freed, and the most seen since the last reset.
std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

// A source that gives head, then fill bytes: for ever, or until total bytes in all.
class endless_source final : public byte_source {
  public:
    endless_source(std::string head, char fill, std::int64_t total = INT64_MAX)
        : head_(std::move(head)), fill_(fill), total_(total) {}
    std::int64_t read_some(char* data, std::size_t size) override {
        largest_request = std::max(largest_request, size);
        std::int64_t n = 0;
        for (; n < static_cast<std::int64_t>(size) && given < total_; ++n, ++given) {
            const auto k = static_cast<std::size_t>(given);
            data[n] = k < head_.size() ? head_[k] : fill_;
        }
        return n;
    }
    std::int64_t given = 0;
    std::size_t largest_request = 0;

  private:
    std::string head_;
    char fill_;
    std::int64_t total_;
};

}  // namespace

}  // namespace corvadel

void* operator new(std::size_t size) {
    void* p = std::malloc(size + sizeof(std::max_align_t));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(p) = size;
    corvadel::live_bytes += size;
    corvadel::peak_bytes = std::max(corvadel::peak_bytes, corvadel::live_bytes);
    return static_cast<char*>(p) + sizeof(std::max_align_t);
}

void operator delete(void* p) noexcept {
    if (p != nullptr) {
        char* block = static_cast<char*>(p) - sizeof(std::max_align_t);
        corvadel::live_bytes -= *reinterpret_cast<std::size_t*>(block);
        std::free(block);
    }
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace corvadel {

// Endless or very long text ends reading at once or is read through a bounded buffer:
// /dev/zero as a table, text after two points, and runs of digits and white space far
// longer than the buffer.
TEST(psd_reader_test, memory_stays_bounded_whatever_the_text) {
    constexpr std::int64_t long_run = std::int64_t{48} << 20;
    struct row {
        const char* label;
        std::string head;
        char fill;
        std::int64_t total;
        int last_index;
        std::int64_t most_bytes_read;
    };
    const row rows[] = {
        {"endless NUL bytes", "", '\0', INT64_MAX, -1, 64 << 10},
        {"two points, then endless x", "1 2\n3 4\n", 'x', INT64_MAX, 1, 64 << 10},
        {"a long run of digits", "1 2\n3 4", '7', long_run, 1, long_run},
        {"a long run of white space", "1 2\n", ' ', long_run, 0, long_run},
    };
    auto table = std::make_unique<psd_table>();
    for (const row& r : rows) {
        endless_source source(r.head, r.fill, r.total);
        band b{};
        const std::size_t live_before = live_bytes;
        peak_bytes = live_bytes;
        const table_result result = read_psd_table(source, *table, b);
        EXPECT_EQ(result.status, table_status::ok) << r.label;
        EXPECT_EQ(table->last_index, r.last_index) << r.label;
        EXPECT_LE(source.given, r.most_bytes_read) << r.label;
        EXPECT_LE(source.largest_request, text_input::max_capacity) << r.label;
        EXPECT_LE(peak_bytes - live_before, text_input::max_capacity + 4096) << r.label;
    }
    EXPECT_TRUE(std::isinf(table->amp[1]));  // 4 and 48 Mi sevens: beyond the doubles
}

// A FIFO whose writer stays open: each point is read as soon as its bytes are there. Were
// a read to wait for more bytes than have been written, it would wait for ever: a watchdog
// then closes the writer after a bound, which ends every read, and the test fails instead
// of hanging the suite.
TEST(psd_reader_test, reads_a_fifo_as_its_data_arrives) {
    temp_folder dir;
    const std::string fifo = (dir.path() / "table.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR);  // a writer, so that opening never waits
    ASSERT_GE(writer, 0);
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool timed_out = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> held(lock);
        if (!finished.wait_for(held, std::chrono::seconds(20), [&] { return done; })) {
            timed_out = true;
            close(writer);
        }
    });
    auto write_text = [&](const std::string& text) {
        EXPECT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    const std::string table = "10 1\n20 2\n";
    write_text(table);
    const std::unique_ptr<platform::input_file> file = platform::open_input_file(fifo);
    ASSERT_NE(file, nullptr);
    text_input in(*file);
    table_text text(in);
    double freq = 0.0;
    double amp = 0.0;
    EXPECT_EQ(text.read_point(freq, amp), 2);
    EXPECT_EQ(freq, 10.0);
    EXPECT_EQ(text.read_point(freq, amp), 2);
    EXPECT_EQ(amp, 2.0);
    EXPECT_EQ(in.position(), static_cast<std::int64_t>(table.size()) - 1);
    write_text("30 3 ");
    EXPECT_EQ(text.read_point(freq, amp), 2);
    EXPECT_EQ(freq, 30.0);
    {
        const std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    ASSERT_FALSE(timed_out) << "a read waited for bytes that had not been written";
    close(writer);
    EXPECT_EQ(text.read_point(freq, amp), 0);
}

}  // namespace corvadel
