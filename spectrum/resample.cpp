#include "spectrum/resample.hpp"

#include <algorithm>
#include <cmath>

namespace corvadel {

namespace {

// The logarithms of the segment that starts at point k, worked out once per segment; a
// segment shares the natural logarithms of its first point with the segment before it.
class segment_logs {
  public:
    explicit segment_logs(const psd_table& table) : freq_(table.freq), amp_(table.amp) {}

    // The value on segment k (from point k to point k+1) at m Hz, where log10_m = log10 m.
    double value_at(int k, double log10_m) {
        if (segment_ != k) {
            select(k);
        }
        return std::pow(10.0, log10_amp_ + slope_ * (log10_m - log10_freq_));
    }

  private:
    void select(int k) {
        const double ln_amp_k = ln_point_ == k ? ln_amp_ : std::log(amp_[k]);
        const double ln_freq_k = ln_point_ == k ? ln_freq_ : std::log(freq_[k]);
        ln_amp_ = std::log(amp_[k + 1]);
        ln_freq_ = std::log(freq_[k + 1]);
        ln_point_ = k + 1;
        slope_ = (ln_amp_ - ln_amp_k) / (ln_freq_ - ln_freq_k);
        log10_amp_ = std::log10(amp_[k]);
        log10_freq_ = std::log10(freq_[k]);
        segment_ = k;
    }

    const std::array<double, max_points>& freq_;
    const std::array<double, max_points>& amp_;
    int segment_ = -1;  // the segment whose slope and base-10 logarithms are held
    double slope_ = 0.0;
    double log10_amp_ = 0.0;
    double log10_freq_ = 0.0;
    int ln_point_ = -1;  // the point whose natural logarithms are held
    double ln_amp_ = 0.0;
    double ln_freq_ = 0.0;
};

void fill_log10_grid(resample_work& work, int last) {
    if (work.log10_ready.load(std::memory_order_acquire) > last) {
        return;
    }
    const std::lock_guard<std::mutex> lock(work.growing);
    int m = work.log10_ready.load(std::memory_order_relaxed);
    for (; m <= last; ++m) {
        work.log10_grid[m] = std::log10(static_cast<double>(m));
    }
    work.log10_ready.store(m, std::memory_order_release);
}

}  // namespace

void interpolate_psd(const psd_table& table, band b, resample_work& work, psd_grid& grid,
                     std::vector<grid_warning>& warnings) {
    warnings.clear();
    const int first = std::max(b.first, 0);
    const int last = std::min(b.last, grid_size_hz - 1);
    if (first > last) {
        return;
    }
    const int n = std::min(table.last_index, max_points - 1);
    fill_log10_grid(work, last);

    // The first i with m <= freq[i] never moves backwards as m rises, whatever the
    // order of the frequencies, so one forward pass selects the same point as a
    // search that restarts at point 1 for every m. Only the segments it selects need
    // logarithms.
    segment_logs segments(table);
    int i = 1;
    for (int m = first; m <= last; ++m) {
        const double fm = m;
        while (i <= n && !(fm <= table.freq[i])) {
            ++i;
        }
        double value = 0.0;
        double grid_freq = 0.0;
        if (i <= n) {
            grid_freq = fm;
            value =
                fm < table.freq[i] ? segments.value_at(i - 1, work.log10_grid[m]) : table.amp[i];
        }
        grid[m] = value;
        if (!(value > 0.0)) {
            warnings.push_back({m, value, grid_freq});
        }
    }
}

}  // namespace corvadel
