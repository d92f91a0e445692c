// A breakpoint profile for measured data: breakpoints at whole Hz whose values may lie
// anywhere on or above a curve (the equivalent PSD, or its peak-hold envelope), the fewest
// for a tolerance, optionally within a slope limit. Where the on-curve fit
// (spectrum/breakpoints.hpp) must follow every peak of a noisy curve, this one draws a
// few straight lines over them, as a test lab draws a test specification.
#pragma once

#include <limits>
#include <span>
#include <vector>

#include "spectrum/breakpoints.hpp"
#include "spectrum/psd_table.hpp"

namespace corvadel {

// envelope[k] for every k in 0 .. envelope.size()-1: the largest value of psd_eq[m]
// (entries that have a value, as breakpoint_fit counts them: finite and greater than 0)
// over the m of band b (clipped to psd_eq) with ceil(k 2^(-h)) <= m <= floor(k 2^h),
// h = octaves / 2: the peak hold over +-octaves/2 octaves around k Hz. An entry keeps 0
// where psd_eq[k] itself has no value (the gaps of the curve stay gaps) or k lies outside
// b; 0 Hz keeps its own value. octaves: greater than 0 (0 gives envelope = psd_eq within b).
// Every entry is overwritten; the cost is linear in the band.
void peak_hold(std::span<const double> psd_eq, band b, double octaves, std::span<double> envelope);

// The slope of a segment in dB per octave for a slope s of ln(PSD) over ln(Hz):
// 10 log10(e) ln(2) s.
inline constexpr double db_per_octave_per_log_slope = 3.0102999566398120;

// No slope limit.
inline constexpr double no_slope_limit = std::numeric_limits<double>::infinity();

// The free fit of curve (entry k: the curve at k Hz; the equivalent PSD or its envelope)
// over band b, clipped to 1 .. curve.size()-1 and split into runs of values as
// fit_breakpoints splits it (same gaps, same zero_hz_left_out; a run of one frequency is
// one point). In every run the points lie at whole Hz, the first and the last at the run's
// ends, each with a value p (starts_run as fit_breakpoints marks them), and at every whole
// k between two consecutive points the log-log line L(k) through them (evaluate_profile)
// holds, with c = curve[k]:
//   L(k) >= c  and  10 log10(L(k) / c) <= limit + max(0, 10 log10(g(k) / c)),
// limit = max(tolerance_db - written_margin_db, 0), and at the points themselves the same
// for p. Without a slope limit g = c. With a limit of S dB/octave (S >= 1; no_slope_limit
// for none) no segment's slope, 10 log10(p2/p1) / log2(f2/f1), exceeds S either way,
// even with each value rounded up by less than 1e-5 relative as the breakpoint file writes
// it; g is then the lowest curve on or above c whose slope between any two whole Hz of the
// run stays within S' = S - 4.35e-5 / log2(last / (last - 1)) dB/octave (last: the run's
// last Hz): where c rises or falls faster than that, the profile starts or ends its climb
// earlier and may lie more than the tolerance above c (excess_ranges names where).
// Comparisons are made in natural logarithms to within 1e-12 (well inside the 1e-9 that
// "on or above" promises).
//
// The count is exact: the fewest points any profile of whole-Hz points with those
// properties has, found by a breadth-first search over the intervals of values each
// frequency can carry after n points (not a heuristic), checked against an exhaustive
// search over point sets and their vertices in the tests.
// Tie rule, among profiles with that count: first the least largest excess over the
// ceiling, limit + max(0, ...) above: the smallest limit, within 0.001 dB, at which a run
// still needs as few points, is used for that run; then, from the last point back, each
// point takes the lowest value from which the point after it can be reached with the
// points left, at the lowest frequency that gives that value.
// Cost: a search reaches from each frequency as far as a line can stay inside the
// corridor, about (points) x (reach) steps per search, each step a few polygon vertices;
// per run one search at the tolerance, one at the widest width the least-excess refinement
// would try below it (where no narrower corridor keeps as few points, the usual case on
// noisy data, that settles the refinement), and otherwise one per halving (some 10), the
// last that met within the fewest points kept for the trace. With second_thread the first
// two searches of each run take a thread each (a std::async thread, or one after the other
// where none can be had); the fit is the same to the bit.
breakpoint_fit fit_free_breakpoints(std::span<const double> curve, band b, double tolerance_db,
                                    double max_slope_db_per_octave = no_slope_limit,
                                    bool second_thread = false);

// The free fit within at most max_breakpoints points at the smallest tolerance that gives
// it, in whole steps of 1 / tolerance_steps_per_db dB from 0.01 dB up (as fit_at_most).
// The fewest any tolerance gives is 2 per run of two or more frequencies and 1 per run of
// one; met is false when max_breakpoints is below that, and the fit then has those fewest
// at the smallest step that gives them.
// second_thread: for the final fit, as in fit_free_breakpoints.
tolerance_fit fit_free_at_most(std::span<const double> curve, band b, int max_breakpoints,
                               double max_slope_db_per_octave = no_slope_limit,
                               bool second_thread = false);

// The stretches of band b where 10 log10(profile[k] / curve[k]) > tolerance_db + 1e-9
// (both with a value), ascending, and the largest such excess in dB (0 when none).
struct excess_ranges {
    std::vector<hz_range> ranges;
    double largest_db = 0.0;
};
excess_ranges ranges_beyond(std::span<const double> profile, std::span<const double> curve, band b,
                            double tolerance_db);

}  // namespace corvadel
