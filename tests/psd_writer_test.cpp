#include "io/psd_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace corvadel {

namespace {

struct written {
    std::string text;
    double total;
};

written write_all(const std::vector<double>& psd_eq_sum) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    written w{"", write_psd_eq(out, psd_eq_sum)};
    EXPECT_TRUE(std::isnan(w.total) ? std::isnan(psd_eq_total(psd_eq_sum))
                                    : psd_eq_total(psd_eq_sum) == w.total);
    std::fclose(out);
    w.text.assign(buffer, size);
    std::free(buffer);
    return w;
}

}  // namespace

TEST(psd_writer_test, writes_rows_from_0_to_2000_only) {
    std::vector<double> sum(psd_eq_bins, 0.0);
    for (int k = 10; k <= 5000; ++k) {
        sum[k] = 4.0;
    }
    const written w = write_all(sum);
    std::string expected;
    for (int k = 10; k <= 2000; ++k) {
        char row[64];
        std::snprintf(row, sizeof row, " %9d \t %9d \n", k, 2);
        expected += row;
    }
    EXPECT_EQ(w.text, expected);
    EXPECT_EQ(w.total, 2.0 * 1991);
}

TEST(psd_writer_test, formats_rows_and_skips_zero_and_nan) {
    std::vector<double> sum(psd_eq_bins, 0.0);
    sum[0] = 0.00002 * 0.00002;
    sum[1] = 1e12;
    sum[2] = std::numeric_limits<double>::infinity();
    sum[3] = -1.0;  // a negative weight's doing: NaN, no row
    sum[1999] = 0.0225;
    const written w = write_all(sum);
    EXPECT_EQ(w.text,
              "         0 \t    2e-005 \n"
              "         1 \t    1e+006 \n"
              "         2 \t       inf \n"
              "      1999 \t      0.15 \n");
    EXPECT_TRUE(std::isnan(w.total));
}

TEST(psd_writer_test, all_zero_gives_an_empty_table) {
    const written w = write_all(std::vector<double>(psd_eq_bins, 0.0));
    EXPECT_EQ(w.text, "");
    EXPECT_EQ(w.total, 0.0);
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
