// Times the damage check's integration, response_moments for f0 = 1 .. 2,000 Hz at Q = 10,
// on the models a full-size run integrates: a measured-like table resampled from 1 to
// 199,999 Hz (as run.py's full-size case, whose tail above 6 kHz is most of the grid),
// and an equivalent PSD from 1 to 2,000 Hz; then, as a run with --damage does per table, the
// full-size table and the same cut to 1 .. 2,000 Hz, apart and in one pass. Prints the median
// time per call. Under
// callgrind, `damage_bench 1 full` (or `eq`) gives the instruction count of one call:
//   valgrind --tool=callgrind --toggle-collect='corvadel::response_moments*' damage_bench 1 full
// usage: damage_bench [REPEATS [full|eq]]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "spectrum/damage.hpp"
#include "spectrum/resample.hpp"

namespace {

using namespace corvadel;

// A table of points log-spaced from 1 Hz to last Hz on a random walk of up to 1/100
// decade a point, resampled by the program's own resampler.
std::unique_ptr<psd_grid> measured_like(int points, int last, band& b) {
    auto table = std::make_unique<psd_table>();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> step(-0.01, 0.01);
    double a = 0.01;
    for (int j = 0; j < points; ++j) {
        table->freq[j] = std::pow(static_cast<double>(last), static_cast<double>(j) / (points - 1));
        a *= std::pow(10.0, step(rng));
        table->amp[j] = a;
    }
    table->last_index = points - 1;
    b = {1, last};
    auto grid = std::make_unique<psd_grid>();
    auto work = std::make_unique<resample_work>();
    std::vector<grid_warning> warnings;
    interpolate_psd(*table, b, *work, *grid, warnings);
    return grid;
}

template <typename Call>
double median_ms(int repeats, Call call) {
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        call();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2] * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    band full{};
    band eq{};
    const std::unique_ptr<psd_grid> full_grid = measured_like(200'000, 199'999, full);
    const std::unique_ptr<psd_grid> eq_grid = measured_like(2'000, 2'000, eq);
    damage_work work;
    std::vector<response_moment> out(output_last_hz);
    const std::string only = argc > 2 ? argv[2] : "";
    if (only != "eq") {
        std::printf("full-size table, 1 .. 199,999 Hz: %8.3f ms a call\n", median_ms(repeats, [&] {
                        response_moments(*full_grid, full, 10.0, 1, output_last_hz, work, out);
                    }));
    }
    if (only != "full") {
        std::printf("equivalent PSD, 1 .. 2,000 Hz:    %8.3f ms a call\n", median_ms(repeats, [&] {
                        response_moments(*eq_grid, eq, 10.0, 1, output_last_hz, work, out);
                    }));
    }
    if (only.empty()) {
        // What a run with --damage integrates per full-size table: the table and the table cut
        // to the output's widest band, 1 .. 2,000 Hz.
        damage_work layout;
        make_response_layout(10.0, 1, output_last_hz, layout);
        std::vector<response_moment> cut(output_last_hz);
        std::printf("full-size table and its cut, apart: %6.3f ms\n", median_ms(repeats, [&] {
                        response_moments_laid_out(*full_grid, {1, output_last_hz}, 10.0, 1,
                                                  output_last_hz, work, layout, cut);
                        response_moments_laid_out(*full_grid, full, 10.0, 1, output_last_hz, work,
                                                  layout, out);
                    }));
        std::printf("full-size table and its cut, one pass: %3.3f ms\n", median_ms(repeats, [&] {
                        response_moments_laid_out_with_cut(*full_grid, full, output_last_hz, 10.0,
                                                           1, output_last_hz, work, layout, out,
                                                           cut);
                    }));
    }
    return 0;
}
