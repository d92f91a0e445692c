#include "io/psd_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "io/byte_source.hpp"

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
        EXPECT_EQ(out.b.band_first, r.b.band_first) << shown;
        EXPECT_EQ(out.b.band_last, r.b.band_last) << shown;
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
        EXPECT_EQ(out.b.band_first, -7) << "band left unchanged";
    }
    const read_outcome nan_first = read_text("nan 1 10 1");
    ASSERT_EQ(nan_first.result.status, table_status::frequency_error);
    EXPECT_TRUE(std::isnan(nan_first.result.bad_frequency));
    // Amplitudes are checked as points are read, before any band end.
    EXPECT_EQ(read_text("1e9 1 10 0").result.status, table_status::amplitude_error);
    // The edges themselves: just inside the grid on both sides.
    const read_outcome edges = read_text("-0.999 1 199999.99 1");
    ASSERT_EQ(edges.result.status, table_status::ok);
    EXPECT_EQ(edges.b.band_first, 0);
    EXPECT_EQ(edges.b.band_last, 199999);
}

}  // namespace corvadel
