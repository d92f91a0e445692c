// The equivalent PSD as a breakpoint profile: the fewest points of the 1 Hz grid that,
// joined by straight lines on log-log axes, stay on or above the equivalent PSD and at
// most a tolerance above it. This is what a shaker controller's profile editor takes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "spectrum/psd_table.hpp"

namespace corvadel {

// One point of the profile: a whole-number frequency and the equivalent PSD there, at
// full precision. starts_run marks the first point of a run of values (no segment ends
// there): the first point of the profile, and the first after every gap.
struct breakpoint {
    std::int32_t hz;
    double psd;
    bool starts_run;
};

// Integer frequencies first .. last Hz, both included.
struct hz_range {
    std::int32_t first;
    std::int32_t last;
};

// A value of the equivalent PSD counts when it is finite and greater than 0; 0, negative
// and NaN values are "no value", as the output file has no row for them.
//
// points: ascending in hz, one run of values after another. A run is a stretch of
// consecutive frequencies that all have a value; every run is covered separately, from
// its first frequency to its last (a run of one frequency is one point).
// gaps: the stretches without a value between two runs, ascending; gaps[g] lies between
// run g and run g + 1. Stretches before the first run and after the last are not gaps.
// zero_hz_left_out: 0 Hz lies in the band and has a value, which no breakpoint carries:
// log 0 is -infinity, so no log-log line reaches 0 Hz. Runs start at 1 Hz at the lowest.
struct breakpoint_fit {
    std::vector<breakpoint> points;
    std::vector<hz_range> gaps;
    bool zero_hz_left_out = false;
};

// The runs of values of psd_eq over band b (clipped to 0 .. psd_eq.size()-1) and the gaps
// between them, as breakpoint_fit describes them: runs from 1 Hz up, ascending.
struct value_runs {
    std::vector<hz_range> runs;
    std::vector<hz_range> gaps;
    bool zero_hz_left_out = false;
};
value_runs find_value_runs(std::span<const double> psd_eq, band b);

// How far (relative) a line may pass below the equivalent PSD and still count as on it,
// or beyond the tolerance and still count as within: it absorbs the rounding of a line
// that runs exactly through grid values. Well inside the 1e-9 that "on or above" promises.
inline constexpr double line_slack = 1e-10;

// What rounding a value up to 6 significant digits may add, in dB: at most
// 10 log10(1 + 1e-5) = 4.3429e-5, taken a little larger. The fit keeps this much below the
// tolerance, so that the profile written with 6 digits stays within the tolerance too.
inline constexpr double written_margin_db = 4.343e-5;

// The tolerances a fit may be given, in dB. Below the least the profile written with 6
// digits could lie above the tolerance (written_margin_db); beyond the greatest the
// profile is no longer a fit.
inline constexpr double min_tolerance_db = 0.0001;
inline constexpr double max_tolerance_db = 20.0;

// The breakpoints of psd_eq (entry k is the equivalent PSD at k Hz) over band b, clipped
// to 0 .. psd_eq.size()-1: the fewest points such that at every integer frequency k
// between two consecutive points of one run the log-log line through them, L(k), holds
//   L(k) >= psd_eq[k] * (1 - line_slack)  and  10 log10(L(k) / psd_eq[k]) <= limit,
// where limit = max(tolerance_db - written_margin_db, 0) (plus line_slack relative).
// Among profiles of that count, each point's predecessor is the lowest frequency that
// reaches it with the fewest points. tolerance_db: greater than 0; +infinity keeps only
// "on or above". The line is judged in natural logarithms; evaluate_profile gives its
// values as the program's resampler computes them, which agree to about 1e-15.
// Cost: from each point, every end up to the first at which no line can hold any more,
// and no point is tried once the last is reached with as few points as it could give:
// about 1 ms for 2,001 points at 0.5 dB, at worst some (points)^2 / 2 steps.
breakpoint_fit fit_breakpoints(std::span<const double> psd_eq, band b, double tolerance_db);

// The fit within at most max_breakpoints points at the smallest tolerance that gives it,
// searched in whole steps: the tolerance is k / tolerance_steps_per_db dB for a whole
// k >= 1, so 0.01 dB is the smallest tried, and a fit that needs a tolerance between two
// steps gets the step above. met is false when no tolerance gives so few (or
// max_breakpoints < 0): every run needs its first and last point and the profile must
// stay on or above the equivalent PSD, whatever the tolerance. The fit then has the
// fewest points any tolerance gives, at the smallest step that gives that many. The
// tolerance found may exceed max_tolerance_db (values many decades apart): the caller
// says so. Steps are whole numbers below 2^40 whatever the values.
inline constexpr int tolerance_steps_per_db = 100;
struct tolerance_fit {
    double tolerance_db;
    bool met;
    breakpoint_fit fit;
};
tolerance_fit fit_at_most(std::span<const double> psd_eq, band b, int max_breakpoints);

// The slope of the line from a to b in dB per octave: 10 log10(b.psd / a.psd) divided by
// log2(b.hz / a.hz). a.hz < b.hz, both greater than 0.
double slope_db_per_octave(const breakpoint& a, const breakpoint& b);

// A segment of the profile steeper than a controller can follow.
struct steep_segment {
    std::int32_t first_hz;
    std::int32_t last_hz;
    double slope_db_per_octave;
};
inline constexpr double steep_slope_db_per_octave = 24.0;

// The segments of fit (consecutive points of one run) whose slope is steeper than limit
// dB per octave either way (|slope| > limit), ascending.
std::vector<steep_segment> steep_segments(const breakpoint_fit& fit,
                                          double limit = steep_slope_db_per_octave);

// profile[k] for every k in 0 .. profile.size()-1: the profile's value at k Hz, 0 where it
// has none (outside its runs, in its gaps, at 0 Hz). Between two points of one run it is
// computed as the resampler computes a table's segment:
//   10^(log10 a.psd + s * (log10 k - log10 a.hz)), s = (ln b.psd - ln a.psd) / (ln b.hz - ln a.hz)
// and at a point it is that point's psd. Every entry is overwritten.
void evaluate_profile(const breakpoint_fit& fit, std::span<double> profile);

// The largest 10 log10(profile[k] / psd_eq[k]) over the k of band b (clipped to both
// spans) where both have a value; 0 when there is none or all lie below.
double largest_excess_db(std::span<const double> profile, std::span<const double> psd_eq, band b);

// How far the profile's rms lies above the equivalent PSD's, in percent:
// (profile_rms / psd_eq_rms - 1) * 100; 0 when psd_eq_rms is not greater than 0 (no result
// for a profile to exceed).
double rms_excess_percent(double profile_rms, double psd_eq_rms);

}  // namespace corvadel
