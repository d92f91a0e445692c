#include "io/psd_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/text_stream.hpp"

namespace corvadel {

namespace {

struct read_outcome {
    table_result result;
    band b;
    std::unique_ptr<psd_table> table;
};

read_outcome read_text(const std::string& text) {
    text_stream in(text);
    read_outcome out{{}, band{-7, -7}, std::make_unique<psd_table>()};
    out.result = read_psd_table(in.get(), *out.table, out.b);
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

TEST(psd_reader_test, reads_points_and_truncates_band_ends) {
    const read_outcome r = read_text("20.5\t0.01\r\n80 0.04\r\n\r\n350 \t 4e-2\n2000.9 7e-3");
    ASSERT_EQ(r.result.status, table_status::ok);
    ASSERT_EQ(r.table->last_index, 3);
    EXPECT_EQ(r.table->freq[0], 20.5);
    EXPECT_EQ(r.table->amp[2], 0.04);
    EXPECT_EQ(r.table->freq[3], 2000.9);
    EXPECT_EQ(r.table->amp[3], 0.007);
    EXPECT_EQ(r.b.band_first, 20);
    EXPECT_EQ(r.b.band_last, 2000);
}

TEST(psd_reader_test, stops_at_text_that_is_not_a_number) {
    const read_outcome r = read_text("10 1\n20 2\nend of table\n30 3\n");
    ASSERT_EQ(r.result.status, table_status::ok);
    EXPECT_EQ(r.table->last_index, 1);
    EXPECT_EQ(r.b.band_last, 20);
}

TEST(psd_reader_test, keeps_falling_frequencies_and_truncates_toward_zero) {
    const read_outcome falling = read_text("21.5 1 20.3 1");
    ASSERT_EQ(falling.result.status, table_status::ok);
    EXPECT_EQ(falling.b.band_first, 21);
    EXPECT_EQ(falling.b.band_last, 20);

    const read_outcome below_one = read_text("-0.5 1 0.9 2");
    ASSERT_EQ(below_one.result.status, table_status::ok);
    EXPECT_EQ(below_one.b.band_first, 0);
    EXPECT_EQ(below_one.b.band_last, 0);
}

TEST(psd_reader_test, no_points_give_an_empty_band) {
    for (const char* text : {"", " \r\n", "freq amp\n10 1\n"}) {
        const read_outcome r = read_text(text);
        ASSERT_EQ(r.result.status, table_status::ok) << text;
        EXPECT_EQ(r.table->last_index, -1);
        EXPECT_GT(r.b.band_first, r.b.band_last);
    }
}

TEST(psd_reader_test, reads_at_most_max_points) {
    for (const char* line_end : {"\n", "\r\n"}) {
        const read_outcome whole = read_text(points_text(max_points, line_end));
        ASSERT_EQ(whole.result.status, table_status::ok);
        EXPECT_EQ(whole.table->last_index, max_points - 1);
        EXPECT_EQ(whole.b.band_first, 0);
        EXPECT_EQ(whole.b.band_last, max_points - 1);
    }
    // Whatever follows the last point that fits is never read, not even a bad amplitude.
    const read_outcome longer = read_text(points_text(max_points, "\n") + "5 0\n");
    ASSERT_EQ(longer.result.status, table_status::ok);
    EXPECT_EQ(longer.table->last_index, max_points - 1);
    EXPECT_EQ(longer.b.band_last, max_points - 1);
}

TEST(psd_reader_test, refuses_amplitudes_not_greater_than_zero) {
    for (const char* text : {"10 1\n20 0\n", "10 0\n", "10 1 20 -0.5 30 1", "10 nan 20 1",
                             "10 -inf", "10 1\n20", "10 1\n20 x", "10 1\n20\r\n\r\n"}) {
        EXPECT_EQ(read_text(text).result.status, table_status::amplitude_error) << text;
    }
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
