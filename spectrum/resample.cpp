#include "spectrum/resample.hpp"

#include <algorithm>
#include <cmath>

void interpolate_psd(psd_table& table, band b, resample_work& work,
                     std::vector<grid_warning>& warnings) {
    warnings.clear();
    const int first = std::max(b.band_first, 0);
    const int last = std::min(b.band_last, max_points - 1);
    if (first > last) {
        return;
    }
    const int n = std::min(table.last_index, max_points - 1);
    const auto& freq = table.freq;
    const auto& amp = table.amp;

    // The first i with m <= freq[i] never moves backwards as m rises, whatever the
    // order of the frequencies, so one forward pass selects the same point as a
    // search that restarts at point 1 for every m.
    int i = 1;
    int slope_segment = -1;
    double slope = 0.0;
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
                if (slope_segment != k) {
                    slope = (std::log(amp[k + 1]) - std::log(amp[k])) /
                            (std::log(freq[k + 1]) - std::log(freq[k]));
                    slope_segment = k;
                }
                value = std::pow(
                    10.0, std::log10(amp[k]) + slope * (std::log10(fm) - std::log10(freq[k])));
            } else {
                value = amp[i];
            }
        }
        work.grid_psd[m] = value;
        if (!(value > 0.0)) {
            warnings.push_back({m, value, grid_freq});
        }
    }
    std::copy(work.grid_psd.begin() + first, work.grid_psd.begin() + last + 1,
              table.amp.begin() + first);
}
