// Times the breakpoint fit on 2,001-point equivalent PSDs formed as a run forms them: the
// shipped examples' mission, a mix of 19 measured-like tables (the shape of run.py's
// full-size case), a straight line from 1 to 2,000 Hz, and the same line with a corner at
// 1,950 Hz, where every point reaches far but the last only late: the fit's worst case.
// Prints the median of repeated fits, and of the search for at most 10 points; then the
// free fit (--fit free) of each, plain, over a 1/6-octave peak-hold envelope, and with a
// 24 dB/octave slope limit as well.
// usage: breakpoints_bench [REPEATS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "spectrum/breakpoints.hpp"
#include "spectrum/free_breakpoints.hpp"
#include "tests/equivalent_psd.hpp"

namespace {

using namespace corvadel;

template <typename Work>
double median_ms(int repeats, Work work) {
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2] * 1e3;
}

void report(const char* name, const std::vector<mission_table>& mission, int repeats) {
    band b;
    const std::vector<double> psd_eq = equivalent_psd(mission, b);
    for (const double tolerance : {0.1, 0.5, 3.0}) {
        std::size_t count = 0;
        const double ms = median_ms(
            repeats, [&] { count = fit_breakpoints(psd_eq, b, tolerance).points.size(); });
        std::printf("%-16s %4.1f dB     %4zu breakpoints             %7.3f ms\n", name, tolerance,
                    count, ms);
    }
    tolerance_fit found{};
    const double ms =
        median_ms(std::max(repeats / 10, 3), [&] { found = fit_at_most(psd_eq, b, 10); });
    std::printf("%-16s at most 10 %4zu breakpoints at %5.2f dB %7.3f ms\n", name,
                found.fit.points.size(), found.tolerance_db, ms);
    std::vector<double> envelope(psd_eq.size());
    for (const double tolerance : {0.5, 3.0}) {
        for (const double slope : {no_slope_limit, 24.0}) {
            for (const double octaves : {0.0, 1.0 / 6.0}) {
                std::size_t count = 0;
                const double free_ms = median_ms(std::max(repeats / 10, 3), [&] {
                    peak_hold(psd_eq, b, octaves, envelope);
                    count = fit_free_breakpoints(envelope, b, tolerance, slope).points.size();
                });
                std::printf("%-16s free %4.1f dB%s%s %4zu breakpoints %7.3f ms\n", name, tolerance,
                            octaves > 0.0 ? ", 1/6 oct" : "         ",
                            std::isfinite(slope) ? ", 24 dB/oct" : "           ", count, free_ms);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 50;
    report("examples", example_mission(), repeats);
    report("measured-like", measured_like_mission(7, 19, 2000), repeats);
    report("straight", {{{1, 2000}, {0.1, 0.001}, 1.0}}, repeats);
    report("corner at 1950", {{{1, 1950, 2000}, {0.1, 0.195, 0.05}, 1.0}}, repeats);
    return 0;
}
