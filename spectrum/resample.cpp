#include "spectrum/resample.hpp"

#include <algorithm>
#include <cmath>

namespace corvadel {

void interpolate_psd(const psd_table& table, band b, resample_work& work, psd_grid& grid,
                     std::vector<grid_warning>& warnings) {
    warnings.clear();
    const int first = std::max(b.band_first, 0);
    const int last = std::min(b.band_last, grid_size_hz - 1);
    if (first > last) {
        return;
    }
    const int n = std::min(table.last_index, max_points - 1);
    const auto& freq = table.freq;
    const auto& amp = table.amp;

    for (; work.log10_ready <= last; ++work.log10_ready) {
        work.log10_grid[work.log10_ready] = std::log10(static_cast<double>(work.log10_ready));
    }

    // The first i with m <= freq[i] never moves backwards as m rises, whatever the
    // order of the frequencies, so one forward pass selects the same point as a
    // search that restarts at point 1 for every m. Only the segments it selects need a
    // slope, and neighbouring segments share the logarithms of their common point.
    int i = 1;
    int segment = -1;  // the segment whose values below are valid
    double slope = 0.0;
    double log10_amp = 0.0;
    double log10_freq = 0.0;
    int ln_point = -1;  // the point whose natural logarithms below are valid
    double ln_amp = 0.0;
    double ln_freq = 0.0;
    for (int m = first; m <= last; ++m) {
        const double fm = m;
        while (i <= n && !(fm <= freq[i])) {
            ++i;
        }
        double value = 0.0;
        double grid_freq = 0.0;
        if (i <= n) {
            grid_freq = fm;
            if (fm < freq[i]) {
                const int k = i - 1;
                if (segment != k) {
                    const double ln_amp_k = ln_point == k ? ln_amp : std::log(amp[k]);
                    const double ln_freq_k = ln_point == k ? ln_freq : std::log(freq[k]);
                    ln_amp = std::log(amp[k + 1]);
                    ln_freq = std::log(freq[k + 1]);
                    ln_point = k + 1;
                    slope = (ln_amp - ln_amp_k) / (ln_freq - ln_freq_k);
                    log10_amp = std::log10(amp[k]);
                    log10_freq = std::log10(freq[k]);
                    segment = k;
                }
                value = std::pow(10.0, log10_amp + slope * (work.log10_grid[m] - log10_freq));
            } else {
                value = amp[i];
            }
        }
        grid[m] = value;
        if (!(value > 0.0)) {
            warnings.push_back({m, value, grid_freq});
        }
    }
}

}  // namespace corvadel
