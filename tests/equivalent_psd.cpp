#include "tests/equivalent_psd.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>

#include "spectrum/resample.hpp"
#include "spectrum/store.hpp"

namespace corvadel {

std::vector<double> equivalent_psd(const std::vector<mission_table>& tables, band& b) {
    auto table = std::make_unique<psd_table>();
    auto work = std::make_unique<resample_work>();
    auto grid = std::make_unique<psd_grid>();
    std::vector<store_row> rows(tables.size() + 1);
    std::vector<double> ratio(tables.size() + 1);
    std::vector<grid_warning> warnings;
    for (std::size_t n = 0; n < tables.size(); ++n) {
        const mission_table& t = tables[n];
        std::copy(t.freq.begin(), t.freq.end(), table->freq.begin());
        std::copy(t.amp.begin(), t.amp.end(), table->amp.begin());
        table->last_index = static_cast<std::int32_t>(t.freq.size()) - 1;
        b = {static_cast<std::int32_t>(t.freq.front()), static_cast<std::int32_t>(t.freq.back())};
        interpolate_psd(*table, b, *work, *grid, warnings);
        store_band(rows[n + 1], *grid, b);
        ratio[n + 1] = t.ratio;
    }
    auto sum = std::make_unique<std::array<double, psd_eq_bins>>();
    accumulate_psd_eq(*sum, rows, ratio, static_cast<int>(tables.size()), b);
    b.band_last = std::min<std::int32_t>(b.band_last, result_last_hz);
    std::vector<double> psd_eq(result_last_hz + 1);
    for (int k = 0; k <= result_last_hz; ++k) {
        psd_eq[k] = psd_eq_from_sum((*sum)[k]);
    }
    return psd_eq;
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
            t.freq.push_back(std::pow(2000.0, j / static_cast<double>(points - 1)));
            a *= std::pow(10.0, step(random));
            t.amp.push_back(a);
        }
        t.ratio = 1.0 / files;
    }
    return tables;
}

}  // namespace corvadel
