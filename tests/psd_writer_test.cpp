#include "io/psd_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvadel {

namespace {

std::string rows_of(const std::vector<std::pair<int, double>>& values) {
    auto psd_eq = std::make_unique<psd_eq_table>();
    psd_eq->fill(0.0);
    for (const auto& [k, v] : values) {
        (*psd_eq)[k] = v;
    }
    return psd_eq_rows(*psd_eq);
}

}  // namespace

TEST(psd_writer_test, writes_a_row_for_every_positive_value) {
    std::vector<std::pair<int, double>> values;
    for (int k = 10; k <= output_last_hz; ++k) {
        values.emplace_back(k, 2.0);
    }
    std::string expected;
    for (int k = 10; k <= 2000; ++k) {
        char row[64];
        std::snprintf(row, sizeof row, " %9d \t %9d \n", k, 2);
        expected += row;
    }
    EXPECT_EQ(rows_of(values), expected);
}

TEST(psd_writer_test, formats_rows_and_skips_zero_and_nan) {
    EXPECT_EQ(rows_of({{0, 0.00002},
                       {1, 1e6},
                       {2, std::numeric_limits<double>::infinity()},
                       {3, std::numeric_limits<double>::quiet_NaN()},
                       {4, -1.0},
                       {1999, 0.15}}),
              "         0 \t    2e-005 \n"
              "         1 \t    1e+006 \n"
              "         2 \t       inf \n"
              "      1999 \t      0.15 \n");
    EXPECT_EQ(rows_of({}), "");
}

// Every way a write can be lost must show: a flush that fails, and an error that only the
// stream's flag recalls (a close that succeeds afterwards must not hide it).
TEST(psd_writer_test, finishing_reports_every_lost_write) {
    std::FILE* good = std::tmpfile();
    ASSERT_NE(good, nullptr);
    std::fputs("row\n", good);
    EXPECT_TRUE(finish_output_stream(good));

    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::fputs("row\n", full);  // stays in the buffer until the flush, which fails
    EXPECT_FALSE(finish_output_stream(full));

    // A stream open for reading only: the write sets its error flag, the close succeeds.
    std::FILE* flagged = std::tmpfile();
    ASSERT_NE(flagged, nullptr);
    std::FILE* read_only =
        std::fopen(("/proc/self/fd/" + std::to_string(fileno(flagged))).c_str(), "r");
    ASSERT_NE(read_only, nullptr);
    EXPECT_EQ(std::fputc('x', read_only), EOF);
    ASSERT_NE(std::ferror(read_only), 0);
    EXPECT_FALSE(finish_output_stream(read_only));
    std::fclose(flagged);
}

}  // namespace corvadel
