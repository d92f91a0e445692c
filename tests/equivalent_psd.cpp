/*
 * Builds test inputs and expected equivalent PSDs by running the program's own pipeline: points
 * are copied into a heap-allocated psd_table with last_index set, then resampled with
 * interpolate_psd, or stored per table and combined with form_psd_eq. Grid warnings are collected
 * and then dropped.
 */
#include "tests/equivalent_psd.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>

#include "spectrum/store.hpp"

namespace corvadel {

void resample_points(std::span<const table_point> points, band b, psd_grid& grid) {
    auto table = std::make_unique<psd_table>();
    for (std::size_t j = 0; j < points.size(); ++j) {
        table->freq[j] = points[j].freq;
        table->amp[j] = points[j].amp;
    }
    // last_index is the count minus one, so four points give 3.
    table->last_index = static_cast<std::int32_t>(points.size()) - 1;
    auto work = std::make_unique<resample_work>();
    std::vector<grid_warning> warnings;
    interpolate_psd(*table, b, *work, grid, warnings);
}

std::vector<double> equivalent_psd(const std::vector<mission_table>& tables, band& b) {
    auto table = std::make_unique<psd_table>();
    auto work = std::make_unique<resample_work>();
    auto grid = std::make_unique<psd_grid>();
    std::vector<stored_psd> rows(tables.size());
    std::vector<grid_warning> warnings;
    for (std::size_t n = 0; n < tables.size(); ++n) {
        const mission_table& t = tables[n];
        std::copy(t.freq.begin(), t.freq.end(), table->freq.begin());
        std::copy(t.amp.begin(), t.amp.end(), table->amp.begin());
        table->last_index = static_cast<std::int32_t>(t.freq.size()) - 1;
        // The band is reset for each table and truncated to whole Hz, so after the loop b holds
        // the last table's span, and form_psd_eq combines over it.
        b = {static_cast<std::int32_t>(t.freq.front()), static_cast<std::int32_t>(t.freq.back())};
        store_table(rows[n], *table, b, t.ratio, *work, *grid, warnings);
    }
    auto sums = std::make_unique<psd_eq_sums>();
    auto values = std::make_unique<psd_eq_table>();
    form_psd_eq(*sums, rows, b, default_fatigue_exponent, *values);
    // The band is clipped only after combining, so form_psd_eq still sees the full band.
    b.last = std::min<std::int32_t>(b.last, output_last_hz);
    return std::vector<double>(values->begin(), values->end());
}

std::vector<mission_table> example_mission() {
    return {{{20, 80, 350, 2000}, {0.01, 0.04, 0.04, 0.007}, 0.25},
            {{20, 50, 800, 2000}, {0.026, 0.16, 0.16, 0.026}, 0.75}};
}

std::vector<mission_table> measured_like_mission(std::uint32_t seed, int files, int points) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> step(-0.01, 0.01);
    std::vector<mission_table> tables(files);
    for (mission_table& t : tables) {
        double a = 0.01;
        for (int j = 0; j < points; ++j) {
            // The exponent runs from 0 to 1, so frequencies go from 1 to 2000 Hz log-spaced; with
            // points = 3 they are 1, about 44.7, and 2000.
            t.freq.push_back(std::pow(2000.0, j / static_cast<double>(points - 1)));
            a *= std::pow(10.0, step(random));
            t.amp.push_back(a);
        }
        // The ratios are equal and sum to one.
        t.ratio = 1.0 / files;
    }
    return tables;
}

}  // namespace corvadel
