#include "spectrum/breakpoints.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace corvadel {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

bool usable(double v) {
    return v > 0.0 && std::isfinite(v);
}

// 10 log10(a / b) for a and b finite and greater than 0: from their quotient where that is
// a normal double (as the figure has always been computed), else from their logarithms, so
// that values far apart give a finite figure either way round.
double db_ratio(double a, double b) {
    const double ratio = a / b;
    if (std::isnormal(ratio)) {
        return 10.0 * std::log10(ratio);
    }
    return 10.0 * (std::log10(a) - std::log10(b));
}

// The natural logarithms of one run's frequencies and values, indexed from the run's first
// frequency: worked out once, whatever the number of tolerances tried.
struct run_logs {
    std::int32_t first_hz = 0;
    std::vector<double> ln_hz;
    std::vector<double> ln_psd;
};

struct grid_runs {
    std::vector<run_logs> runs;
    std::vector<hz_range> gaps;
    bool zero_hz_left_out = false;
};

grid_runs find_runs(std::span<const double> psd_eq, band b) {
    const value_runs values = find_value_runs(psd_eq, b);
    grid_runs found;
    found.gaps = values.gaps;
    found.zero_hz_left_out = values.zero_hz_left_out;
    for (const hz_range& r : values.runs) {
        run_logs& run = found.runs.emplace_back();
        run.first_hz = r.first;
        for (std::int32_t k = r.first; k <= r.last; ++k) {
            run.ln_hz.push_back(std::log(static_cast<double>(k)));
            run.ln_psd.push_back(std::log(psd_eq[k]));
        }
    }
    return found;
}

// Scratch space of one run's shortest path, indexed by offset in the run.
struct path_work {
    std::vector<int> count;  // fewest points from the run's first to this one
    std::vector<int> from;   // the point before this one on that path
};

// Appends the fewest points of run (see fit_breakpoints) to points. upper_ln bounds
// ln(line / value) from above.
void fit_run(const run_logs& run, std::span<const double> psd_eq, double upper_ln, path_work& work,
             std::vector<breakpoint>& points) {
    const int n = static_cast<int>(run.ln_hz.size());
    const std::vector<double>& x = run.ln_hz;
    const std::vector<double>& y = run.ln_psd;
    work.count.assign(n, std::numeric_limits<int>::max());
    work.from.assign(n, -1);
    work.count[0] = 1;
    for (int i = 0; i + 1 < n; ++i) {
        // A path through i has at least count[i] + 1 points: once the last point is reached
        // with as few, i can shorten no path that matters.
        if (work.count[i] >= work.count[n - 1] - 1) {
            continue;
        }
        const int next_count = work.count[i] + 1;
        // The slopes from point i that keep the line within bounds at every point passed
        // so far: each point k narrows them to
        //   (y[k] - y[i] - slack) / (x[k] - x[i]) <= slope <= (y[k] - y[i] + upper) / (...).
        double low = -infinity;
        double high = infinity;
        for (int j = i + 1; j < n && low <= high; ++j) {
            const double per_run = 1.0 / (x[j] - x[i]);
            const double dy = y[j] - y[i];
            const double slope = dy * per_run;
            if (slope >= low && slope <= high && next_count < work.count[j]) {
                work.count[j] = next_count;
                work.from[j] = i;
            }
            low = std::max(low, (dy - line_slack) * per_run);
            high = std::min(high, (dy + upper_ln) * per_run);
        }
    }
    const std::size_t start = points.size();
    for (int j = n - 1; j >= 0; j = work.from[j]) {
        const std::int32_t hz = run.first_hz + j;
        points.push_back({hz, psd_eq[hz], j == 0});
    }
    std::reverse(points.begin() + static_cast<std::ptrdiff_t>(start), points.end());
}

breakpoint_fit fit_runs(const grid_runs& runs, std::span<const double> psd_eq,
                        double tolerance_db) {
    const double limit_db = std::max(tolerance_db - written_margin_db, 0.0);
    const double upper_ln = limit_db * std::log(10.0) / 10.0 + line_slack;
    breakpoint_fit fit;
    fit.gaps = runs.gaps;
    fit.zero_hz_left_out = runs.zero_hz_left_out;
    path_work work;
    for (const run_logs& run : runs.runs) {
        fit_run(run, psd_eq, upper_ln, work, fit.points);
    }
    return fit;
}

}  // namespace

value_runs find_value_runs(std::span<const double> psd_eq, band b) {
    value_runs found;
    const std::int64_t first = std::max<std::int64_t>(b.first, 0);
    const std::int64_t last =
        std::min<std::int64_t>(b.last, static_cast<std::int64_t>(psd_eq.size()) - 1);
    if (first > last) {
        return found;
    }
    found.zero_hz_left_out = first == 0 && usable(psd_eq[0]);
    for (std::int64_t k = std::max<std::int64_t>(first, 1); k <= last; ++k) {
        if (!usable(psd_eq[k])) {
            continue;
        }
        const auto hz = static_cast<std::int32_t>(k);
        if (!found.runs.empty() && found.runs.back().last == hz - 1) {
            found.runs.back().last = hz;
            continue;
        }
        if (!found.runs.empty()) {
            found.gaps.push_back({found.runs.back().last + 1, hz - 1});
        }
        found.runs.push_back({hz, hz});
    }
    return found;
}

breakpoint_fit fit_breakpoints(std::span<const double> psd_eq, band b, double tolerance_db) {
    return fit_runs(find_runs(psd_eq, b), psd_eq, tolerance_db);
}

tolerance_fit fit_at_most(std::span<const double> psd_eq, band b, int max_breakpoints) {
    const grid_runs runs = find_runs(psd_eq, b);
    const auto fit_at_step = [&](std::int64_t step) {
        return fit_runs(runs, psd_eq, static_cast<double>(step) / tolerance_steps_per_db);
    };
    // The fewest points any tolerance gives, and a whole step of tolerance that gives them:
    // the loosest fit's largest excess, with the written values' margin, rounded up a step.
    const breakpoint_fit loosest = fit_runs(runs, psd_eq, infinity);
    const std::size_t fewest = loosest.points.size();
    std::vector<double> profile(psd_eq.size());
    evaluate_profile(loosest, profile);
    const double excess = largest_excess_db(profile, psd_eq, b);
    constexpr std::int64_t highest_step = std::int64_t{1} << 40;
    const double steps = std::ceil((excess + written_margin_db) * tolerance_steps_per_db);
    std::int64_t high = steps < static_cast<double>(highest_step)
                            ? static_cast<std::int64_t>(steps) + 1
                            : highest_step;
    while (high < highest_step && fit_at_step(high).points.size() > fewest) {
        high *= 2;
    }
    const bool met = max_breakpoints >= 0 && fewest <= static_cast<std::size_t>(max_breakpoints);
    const std::size_t wanted = met ? static_cast<std::size_t>(max_breakpoints) : fewest;
    std::int64_t low = 1;
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (fit_at_step(middle).points.size() <= wanted) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return {static_cast<double>(low) / tolerance_steps_per_db, met, fit_at_step(low)};
}

double slope_db_per_octave(const breakpoint& a, const breakpoint& b) {
    return db_ratio(b.psd, a.psd) /
           std::log2(static_cast<double>(b.hz) / static_cast<double>(a.hz));
}

std::vector<steep_segment> steep_segments(const breakpoint_fit& fit, double limit) {
    std::vector<steep_segment> steep;
    for (std::size_t i = 1; i < fit.points.size(); ++i) {
        const breakpoint& b = fit.points[i];
        if (b.starts_run) {
            continue;
        }
        const breakpoint& a = fit.points[i - 1];
        const double slope = slope_db_per_octave(a, b);
        if (std::fabs(slope) > limit) {
            steep.push_back({a.hz, b.hz, slope});
        }
    }
    return steep;
}

void evaluate_profile(const breakpoint_fit& fit, std::span<double> profile) {
    std::fill(profile.begin(), profile.end(), 0.0);
    const auto size = static_cast<std::int32_t>(std::min<std::size_t>(profile.size(), INT32_MAX));
    for (std::size_t i = 0; i < fit.points.size(); ++i) {
        const breakpoint& b = fit.points[i];
        if (!b.starts_run) {
            const breakpoint& a = fit.points[i - 1];
            const double slope =
                (std::log(b.psd) - std::log(a.psd)) /
                (std::log(static_cast<double>(b.hz)) - std::log(static_cast<double>(a.hz)));
            const double log10_psd = std::log10(a.psd);
            const double log10_hz = std::log10(static_cast<double>(a.hz));
            for (std::int32_t k = a.hz + 1; k < b.hz && k < size; ++k) {
                profile[k] = std::pow(
                    10.0, log10_psd + slope * (std::log10(static_cast<double>(k)) - log10_hz));
            }
        }
        if (b.hz < size) {
            profile[b.hz] = b.psd;
        }
    }
}

double largest_excess_db(std::span<const double> profile, std::span<const double> psd_eq, band b) {
    const std::int64_t first = std::max<std::int64_t>(b.first, 0);
    const std::int64_t last = std::min<std::int64_t>(
        b.last, static_cast<std::int64_t>(std::min(profile.size(), psd_eq.size())) - 1);
    double largest = 0.0;
    for (std::int64_t k = first; k <= last; ++k) {
        if (usable(psd_eq[k]) && usable(profile[k])) {
            largest = std::max(largest, db_ratio(profile[k], psd_eq[k]));
        }
    }
    return largest;
}

double rms_excess_percent(double profile_rms, double psd_eq_rms) {
    return psd_eq_rms > 0.0 ? (profile_rms / psd_eq_rms - 1.0) * 100.0 : 0.0;
}

}  // namespace corvadel
