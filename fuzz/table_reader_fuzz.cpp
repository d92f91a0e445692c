// The PSD table reader on arbitrary bytes, against the C library's own "%lf %lf": the
// same fields, the same values to the bit and the same stopping point, call after call.
// Then the whole table read, whose band must lie inside the grid, whose points must be
// the calls' points to the bit, and whose lines of a split point, an amplitude error, a
// refused frequency and a falling frequency must be those of the points the calls read.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/stream_pair.hpp"
#include "io/psd_reader.hpp"
#include "io/scan_number.hpp"
#include "io/table_text.hpp"
#include "io/text_input.hpp"

using namespace corvadel;

namespace {

[[noreturn]] void fail(const char* what, int call) {
    std::fprintf(stderr, "%s differs at call %d\n", what, call);
    std::abort();
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A point as the calls read it: fields, its frequency's line, whether a line feed lies
// inside it (a converted number holds none, so every one after the white space before the
// frequency lies between frequency and amplitude), its values.
struct point {
    int fields;
    std::int64_t line;
    bool split;
    double freq;
    double amp;
};

point locate(const std::string& text, std::size_t from, std::size_t to) {
    while (from < to && is_c_space(static_cast<unsigned char>(text[from]))) {
        ++from;
    }
    const auto first = text.begin() + static_cast<std::ptrdiff_t>(from);
    return {0, 1 + std::count(text.begin(), first, '\n'),
            std::find(first, text.begin() + static_cast<std::ptrdiff_t>(to), '\n') !=
                text.begin() + static_cast<std::ptrdiff_t>(to),
            0.0, 0.0};
}

bool in_grid(double f) {
    return f > -1.0 && f < grid_size_hz;
}

// What read_psd_table must say of the points the calls read (fewer than max_points).
table_result expected_result(const std::vector<point>& points) {
    table_result want;
    std::size_t count = 0;
    for (const point& p : points) {
        if (p.fields == 2 && p.split && want.first_split_line == 0) {
            want.first_split_line = p.line;
        }
        if (p.fields == 1 || (p.fields == 2 && !(p.amp > 0.0))) {
            want.status = table_status::amplitude_error;
            want.amplitude_error_line = p.line;
            return want;
        }
        if (count > 0 && p.freq < points[count - 1].freq && want.first_fall_line == 0) {
            want.first_fall_line = p.line;
        }
        count += p.fields == 2 ? 1 : 0;
    }
    if (count > 0 && !in_grid(points[0].freq)) {
        want.status = table_status::frequency_error;
        want.frequency_error_line = points[0].line;
    } else if (count > 0 && !in_grid(points[count - 1].freq)) {
        want.status = table_status::frequency_error;
        want.frequency_error_line = points[count - 1].line;
    }
    return want;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::string text(data + 1, data + size);
    std::vector<point> points;
    {
        stream_pair streams(data, size);
        std::FILE* theirs = streams.theirs();
        text_input in(streams.ours());
        table_text reader(in);
        for (int call = 0;; ++call) {
            double freq = -3.0;
            double amp = -3.0;
            double expected_freq = -3.0;
            double expected_amp = -3.0;
            const auto from = static_cast<std::size_t>(in.position());
            const int fields = reader.read_point(freq, amp);
            int expected = std::fscanf(theirs, "%lf %lf", &expected_freq, &expected_amp);
            expected = expected < 0 ? 0 : expected;
            if (fields != expected) {
                fail("fields", call);
            }
            if (!same_bits(freq, expected_freq) || !same_bits(amp, expected_amp)) {
                fail("values", call);
            }
            if (in.position() != std::ftell(theirs)) {
                fail("position", call);
            }
            point p = locate(text, from, static_cast<std::size_t>(in.position()));
            if (reader.amplitude_on_later_line() != (fields == 2 && p.split)) {
                fail("amplitude on a later line", call);
            }
            if (fields < 2) {
                if (fields == 1) {
                    points.push_back({1, p.line, false, freq, amp});
                }
                break;
            }
            points.push_back({2, p.line, p.split, freq, amp});
        }
    }

    static auto table = std::make_unique<psd_table>();
    memory_source in(text);
    band b{};
    const table_result result = read_psd_table(in, *table, b);
    if (result.status == table_status::ok && b.first <= b.last &&
        (b.first < 0 || b.last >= grid_size_hz)) {
        fail("band", 0);
    }
    // A UTF-16 text is refused whole, before any point.
    const bool utf16 = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
    if (utf16 != (result.status == table_status::utf16)) {
        fail("UTF-16", 0);
    }
    // A byte order mark is skipped by the whole read alone.
    if (!utf16 && points.size() < static_cast<std::size_t>(max_points) &&
        !text.starts_with("\xEF\xBB\xBF")) {
        const table_result want = expected_result(points);
        if (result.status != want.status || result.first_split_line != want.first_split_line ||
            result.amplitude_error_line != want.amplitude_error_line ||
            result.frequency_error_line != want.frequency_error_line ||
            result.first_fall_line != want.first_fall_line) {
            fail("lines of the whole read", 0);
        }
        // The whole read's points are the calls' points, to the bit.
        if (result.status != table_status::amplitude_error) {
            const std::size_t count = points.size();  // all whole points
            if (table->last_index + 1 != static_cast<int>(count)) {
                fail("points of the whole read", 0);
            }
            for (std::size_t k = 0; k < count; ++k) {
                if (!same_bits(table->freq[k], points[k].freq) ||
                    !same_bits(table->amp[k], points[k].amp)) {
                    fail("values of the whole read", static_cast<int>(k));
                }
            }
        }
    }
    return 0;
}
