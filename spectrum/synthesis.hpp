// The test PSD synthesised from the mission's fatigue damage spectrum (FDS): the PSD whose
// damage on the oscillator at every integer natural frequency f0 of the output band equals
// the mission's, for the quality factor Q and the fatigue exponent b chosen. The damage is
// that of the damage check (spectrum/damage.hpp): the same model of a PSD, the same
// oscillator and the same integration, so the check shows what the synthesis reached.
//
// Unknowns and equations. The PSD's values G(f) at the integers f = f_lo .. f_hi, with
// f_lo = max(first, 1) and f_hi = last of the output band (at most
// output_last_hz, so at most 2,000 of each), are the unknowns; the equations are
// d_G(f0) = D(f0) for f0 = f_lo .. f_hi, D the mission's damage (sum of ratio x d of each
// table, damage per unit of test time). G is 0 outside the band, as the damage check
// takes the result to be; the value at 0 Hz, which no oscillator sees (the model draws no
// segment from 0 Hz), is kept as given.
//
// First guess: the narrow-band inversion. For G flat around f0 the response is
// M0 = pi Q f0 G / (2 (2 pi f0)^4) (the integral of 1/D over the whole axis is pi Q f0 / 2)
// with its rate of zero crossings f0, so d = f0 (2 M0)^(b/2) Gamma(1 + b/2), solved for G
// with D(f0) in place of d. The values psd holds on entry (the pointwise result) are
// evaluated too when all are finite and positive, and the iteration starts from whichever of
// the two is nearer (largest deviation over the judged f0); when the best point found is
// the values given, they are left exactly as they are.
//
// Correction: Anderson acceleration (type II, the last synthesis_memory steps) of the
// fixed point x <- x + r(x) on x = ln G, with the residual r = (2/b) (ln D - ln d_G). Since
// ln d_G is homogeneous of degree b/2 in G, (2/b) times its sensitivity to x is a
// smoothing kernel with rows summing to 1, a few half-power bandwidths (f0/Q) wide; the
// plain fixed point removes the smooth part of the error at once and the narrow part
// slowly, and the acceleration, which needs nothing but the residuals it has seen, takes
// the narrow part out in a few steps. A step that makes the largest residual grow is
// taken back: the memory is cleared and the plain step taken from the best point found.
// When the acceleration has found no better point for 20 evaluations, or has used all but
// synthesis_polish_evaluations, damped Gauss-Newton steps follow on the window of the f0
// beyond the tolerance (three half-power bandwidths wider on each side, at most 240 f0),
// with the sensitivity of a PSD of 1 Hz strips and the exact residuals
// (spectrum/synthesis.cpp). They reach 1 % where the acceleration stalls on a deep notch.
// Settling steps, when those have not converged either: on a window around the f0 beyond
// the tolerance, a model of the damage that is exact at the best point and follows each
// 1 Hz log-log segment's own integrals as G changes (so it knows that a steep flank holds
// little), minimised by limited-memory BFGS within a reach of the best point in ln G; each
// minimum is checked by one exact evaluation and kept only when the largest deviation
// falls. They make the steep-sided peaks between deep notches that missions of tables
// peaking in different places at a high b may ask for, and lower the largest deviation
// where no PSD reaches 1 %: between such peaks the mission may ask for less damage than
// the peaks alone do to an oscillator there, whatever G >= 0 (docs/synthesis.md).
//
// Convergence: d_G(f0) / D(f0) within synthesis_tolerance of 1 at every judged f0: those
// of the band at least one half-power bandwidth from both ends (f0 - first >= f0/Q
// and last - f0 >= f0/Q; all f0 of the band when that leaves none). The ends take
// part in the iteration like every other f0 but are not judged: there the oscillators see
// part of their bandwidth outside the band, and content of the mission beyond the band can
// only be matched by raising the test PSD at its very edge. At most
// max_synthesis_evaluations damage evaluations (each one response_moments over the band),
// and synthesis_settle_evaluations more for the settling steps; the best point seen is the
// result.
#pragma once

#include <span>
#include <vector>

#include "spectrum/damage.hpp"
#include "spectrum/psd_table.hpp"

namespace corvadel {

// The largest deviation of the synthesised PSD's damage from the mission's that counts as
// converged, relative.
inline constexpr double synthesis_tolerance = 0.01;
// Damage evaluations the correction may use, the first guess's included.
inline constexpr int max_synthesis_evaluations = 80;
// Of those, the least kept for the damped Gauss-Newton steps that follow the acceleration.
inline constexpr int synthesis_polish_evaluations = 20;
// Steps the acceleration remembers.
inline constexpr int synthesis_memory = 16;
// Damage evaluations the settling steps may use beyond max_synthesis_evaluations, when the
// others have not converged.
inline constexpr int synthesis_settle_evaluations = 40;

// The narrow-band inversion: the PSD value G whose response at f0 (Hz, > 0), flat around
// f0, does the damage exp(log_damage) per second, for quality factor q and fatigue
// exponent b; as its natural logarithm.
double narrow_band_log_psd(double log_damage, double f0, double q, double fatigue_exponent);

// Scratch space of synthesize_fds, reused from run to run (start with a default one).
struct synthesis_work {
    std::vector<double> grid;  // the PSD being tried, by Hz, 0 .. f_hi
    std::vector<response_moment> moments;
    std::vector<double> x, residual, best_x, target;         // by f0 - f_lo
    std::vector<std::vector<double>> step_x, step_residual;  // the remembered differences
};

struct synthesis_outcome {
    bool possible = false;  // every D(f0) of the band was a finite positive number
    int evaluations = 0;
    bool converged = false;
    band judged;                     // the f0 judged (empty when the band is)
    double largest_deviation = 0.0;  // the largest |d_G / D - 1| over judged
    int largest_at = 0;              // its f0 (the first, on ties)
    band beyond;                     // first and last judged f0 beyond the tolerance
};

// How far the correction may go: the memory of the acceleration (0 for the plain fixed
// point) and the damage evaluations allowed.
struct synthesis_limits {
    int memory = synthesis_memory;
    int max_evaluations = max_synthesis_evaluations;
    int polish = synthesis_polish_evaluations;  // of them kept for the Gauss-Newton steps
    int settle = synthesis_settle_evaluations;  // beyond them, for the settling steps
};

// Synthesises over output (within 0 .. output_last_hz) from mission_damage, indexed by
// f0 - 1 for f0 = 1 .. output_last_hz (as the damage check sums it), with quality factor q
// (min_quality_factor .. max_quality_factor) and fatigue exponent b > 0. On success
// (possible) psd[f_lo .. f_hi] is overwritten with the result; nothing else of psd is
// written, and when not possible nothing at all.
synthesis_outcome synthesize_fds(std::span<const damage_sum> mission_damage, band output, double q,
                                 double fatigue_exponent, damage_work& damage, synthesis_work& work,
                                 psd_eq_table& psd, synthesis_limits limits = {});

}  // namespace corvadel
