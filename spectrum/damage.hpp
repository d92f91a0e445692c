// The damage check: the fatigue damage a PSD does to linear single-degree-of-freedom
// oscillators, one per integer natural frequency f0, compared between the mission (the
// files with their time ratios) and the equivalent PSD.
//
// The model of a PSD. A PSD is given by its values at whole Hz, grid[m] for m in a band.
// Between m and m+1 it is the straight line on log-log axes through grid[m] and grid[m+1],
// G(f) = grid[m] * (f/m)^alpha; outside the band it is 0. A 1 Hz segment that cannot be
// drawn on log-log axes contributes 0: one that starts at 0 Hz, and one whose end values
// are not both finite and greater than 0 (the resampler's warnings name such points).
//
// The oscillator. Relative displacement per unit base acceleration, with h = f/f0:
//   |H(f)|^2 = 1 / ((2 pi f0)^4 * D(h)),   D(h) = (1 - h^2)^2 + (h/Q)^2,
// and its response spectral moments M0 = integral of |H|^2 G df, M2 = integral of f^2 |H|^2 G
// df over the whole model (f in Hz). Damage per second, in relative units (the material's
// constants cancel in every comparison), with b the fatigue exponent:
//   d = sqrt(M2/M0) * (2 M0)^(b/2) * Gamma(1 + b/2).
//
// How the moments are integrated. Each part replaces the weight 1/D (or f^2/D) by another
// weight that differs from it by at most a stated fraction at every f; since G >= 0, the
// error of that part of M0 and M2 is then at most the same fraction, whatever the PSD.
// The integral of G f^p over each 1 Hz segment is exact (closed form of the power law), so
// steps and steep slopes in a table cost no accuracy. Nothing is cut off: the model is
// integrated over its whole band, up to 199,999 Hz.
//   - Low region, segments ending at or below f0/3 (h <= 1/3): 1/D = sum over k of
//     U_k(1 - 1/(2 Q^2)) h^(2k), U_k the Chebyshev polynomials of the second kind, with
//     |U_k| <= k+1 for Q >= 1/2. With 11 terms the rest is below 12 * 9^-11 * (10/8)^2 < 5e-9.
//     The sums of f^(2k) G over the region come from prefix sums made once per file.
//   - High region, segments from 3 f0 on (h >= 3): 1/D = h^-4 * (sum of U_k h^(-2k)), 11
//     terms, below 5e-9 again, from suffix sums of f^(-2-2k) G. Beyond 3 times the largest
//     f0 asked for (and at least 4,096 Hz), where every oscillator's weight is such a power
//     series in 1/f, the segments are gathered in blocks no wider than 1/2048 of their
//     centre c, on which f^q is taken as c^q (1 + q (f - c)/c): within q(q-1)/2 * 2^-24,
//     6e-7 for the leading terms. A block's integrals of G and f G are worked out lane by
//     lane from the grid values alone, without a logarithm: for a segment whose end values
//     g0, g1 have |d| <= 1/8, d = (g1 - g0)/(g1 + g0), the slope ln(g1/g0) = 2 atanh d from
//     its series to d^11 (relative error below 2e-12) and (e^x - 1)/x from its series to
//     x^11 (below 2e-17); other segments exactly, as elsewhere. The tail's part of M0 and
//     M2 thus stays within 6e-7 + 1e-11 of its exact value (against the integration that
//     took a logarithm of every value: within 1e-10 seen).
//   - Middle region, in between: blocks of whole segments, each no wider than 0.3 s(x) at
//     its point x nearest the resonance, where s(x) = 1 / (2/|x - p| + 2/|x + conj(p)|) is
//     the scale on which 1/D varies, p = f0 (sqrt(1 - 1/(4 Q^2)) + i/(2Q)) its pole. On a
//     block, 1/D and f^2/D are replaced by their cubic interpolants at the 4 Chebyshev
//     nodes, integrated against the block's moments of f^0..f^3 G: differences of
//     compensated prefix sums, shifted to the block's centre. The interpolants stay within
//     1.7e-5 of 1/D at every point for every Q in 1 .. 1000 (a dense sweep of the block
//     geometry). The shift costs about 1e-16 (2 f / s)^3 < 3e-7, blocks being used only
//     where s > 3.3 Hz. The layout depends on f0 and Q alone, the same for every PSD.
//   - Segments of the middle region too narrow for a block of their own (s <= 3.3 Hz, the
//     resonance narrower than a few Hz): each is cut, from its point nearest the
//     resonance outwards, into pieces no wider than 2 s(x) and 2 / |ln(grid[m+1]/grid[m])|,
//     each integrated by 8-point Gauss-Legendre quadrature on the exact G: below 2e-10.
// So M0 and M2 are within 2e-5 (relative) of the exact integrals of the model for
// 1 <= Q <= 1000; against dense quadrature the error seen is below 1e-6. Since every weight
// stays positive and every PSD is integrated with the same weights (but for the quadrature's
// extra cuts at steep slopes, within 2e-10), the comparisons keep the model's exact
// properties: identical tables give a ratio of 1 to rounding, and for
// b >= 2 the equivalent of tables inside its band never does less damage than the mission.
//
// Cost per file: one logarithm per grid point below the tail and about 30 operations per
// segment, some 15 in the tail (worked out in lanes: 2, 4 or 8 at a time as the processor
// allows, the same bits in every case); then, per f0, two dozen table look-ups and 30 to
// 120 blocks (more for higher Q), worked out in lanes, and where the resonance is narrower
// than a few Hz about 16 log2(3.3 / s) quadrature points per segment. The layout of the
// blocks is made once for all files. A file and the same file cut short at the top cost
// little more than the file alone (response_moments_laid_out_with_cut): below the cut
// their sums and blocks are the same.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory_resource>
#include <span>
#include <vector>

#include "spectrum/psd_table.hpp"

namespace corvadel {

// The quality factor of the oscillators unless the user chooses another, and the range
// the error bound above holds for.
inline constexpr double default_quality_factor = 10.0;
inline constexpr double min_quality_factor = 1.0;
inline constexpr double max_quality_factor = 1000.0;

// Response spectral moments of one oscillator: M0 in (PSD units) * Hz / (rad/s)^4, M2 the
// same times Hz^2.
struct response_moment {
    double m0 = 0.0;
    double m2 = 0.0;
};

// Terms of the series of 1/D in the low and high regions.
inline constexpr int damage_series_terms = 11;

// Scratch space of response_moments, reused for every file of a run (start with a default
// one). Its tables are sized by the largest f0 asked for: about 2 MB for f0 up to 2,000 Hz
// at Q = 10, 3 MB at Q = 1000, of which 1.2 MB are the sums below.
struct damage_work {
    damage_work() = default;
    // The sums (all but the layout and the table of logarithms) taken from sums, which must
    // outlive this work: a caller may lend memory that it has already written and no longer
    // needs while the moments are integrated, where fresh pages cost more than the sums
    // themselves (a few microseconds a page on some virtual machines). Every call that
    // makes the sums rewrites them whole before it reads them, so the lender may write that
    // memory between calls, but not between a response_moments and the
    // response_moments_again that reads its sums.
    explicit damage_work(std::pmr::memory_resource* sums)
        : middle_sum(sums), middle_error(sums), low_sum(sums), high_sum(sums), cut_high_sum(sums) {}

    // Prefix sums over segments 0 .. m-1 of the exact integrals of f^j G, j = 0..3, in
    // two parts (sum and rounding error), by m.
    std::pmr::vector<std::array<double, 4>> middle_sum;
    std::pmr::vector<std::array<double, 4>> middle_error;
    // Prefix sums over segments 0 .. m-1 of the integrals of f^(2k) G, k = 0..11, by m.
    std::pmr::vector<std::array<double, damage_series_terms + 1>> low_sum;
    // Suffix sums over segments m .. of the integrals of f^(-2-2k) G, k = 0..11, by m.
    std::pmr::vector<std::array<double, damage_series_terms + 1>> high_sum;
    // The same for the model cut short by response_moments_laid_out_with_cut, up to the
    // cut's end (beyond it they are 0).
    std::pmr::vector<std::array<double, damage_series_terms + 1>> cut_high_sum;
    std::vector<double> log1p_inverse;  // ln(1 + 1/m) by m, the same in every file
    // How the middle region of each f0 is cut, the same in every file: pieces [from, to] of
    // whole segments, or {m, m} for segment m alone, integrated by quadrature. The pieces of
    // f0 are first_piece[f0 - layout_first] .. first_piece[f0 - layout_first + 1] - 1.
    std::vector<std::array<std::int32_t, 2>> pieces;
    std::vector<std::int32_t> first_piece;
    double layout_q = 0.0;  // the quality factor, f0_first and f0_last they were made for
    int layout_first = 0;
    int layout_last = -1;
};

// For every integer f0 in f0_first .. f0_last (1 <= f0_first <= f0_last), out[f0 - f0_first]
// is set to the moments of the model of grid over band b (a band within grid's indices;
// an empty band gives zeros), for quality factor q (min_quality_factor .. max_quality_factor).
// out needs f0_last - f0_first + 1 entries; nothing else of out is written. Reads
// grid[b.first .. b.last] only.
void response_moments(std::span<const double> grid, band b, double q, int f0_first, int f0_last,
                      damage_work& work, std::span<response_moment> out);

// The same for another quality factor q, from the sums that the last response_moments on
// work made (the same grid, b and f0_last, and f0_first no lower): the per-file part of the
// work, which does not depend on q, is not done again. The layout of the blocks is taken
// from layout, which make_response_layout made for q, f0_first and f0_last (a damage_work of
// its own per q keeps each one); both are only read, so that two threads may share them.
void response_moments_again(std::span<const double> grid, band b, double q, int f0_first,
                            int f0_last, const damage_work& work, const damage_work& layout,
                            std::span<response_moment> out);

// The layout of the blocks for q, f0_first and f0_last, made in layout unless it holds it
// (response_moments makes the same one in its work).
void make_response_layout(double q, int f0_first, int f0_last, damage_work& layout);

// response_moments with the layout of the blocks taken from layout, which
// make_response_layout (or a response_moments) made for the same q, f0_first and f0_last:
// the same moments to the bit. layout is only read, so that two threads may share it while
// each integrates its own grid in its own work (which may be layout itself).
void response_moments_laid_out(std::span<const double> grid, band b, double q, int f0_first,
                               int f0_last, damage_work& work, const damage_work& layout,
                               std::span<response_moment> out);

// response_moments_laid_out over b into out and over b cut to end at cut_last (the band
// b.first .. cut_last) into cut_out, in one pass that works out once what the two share:
// both the same to the bit as their own calls. work's sums are then b's, as after
// response_moments_laid_out over b.
void response_moments_laid_out_with_cut(std::span<const double> grid, band b, int cut_last,
                                        double q, int f0_first, int f0_last, damage_work& work,
                                        const damage_work& layout, std::span<response_moment> out,
                                        std::span<response_moment> cut_out);

// response_moments in two steps, so that parts of f0_first .. f0_last may be integrated at
// the same time: prepare_response_moments makes work's sums and layouts for grid, b, q,
// f0_first and f0_last; then response_moments_of sets out[f0 - f0_first] for every f0 in
// from .. to (f0_first <= from, to <= f0_last), with the same arguments, reading work
// only. Each f0's moments are those of response_moments, to the bit, however the range is
// cut.
void prepare_response_moments(std::span<const double> grid, band b, double q, int f0_first,
                              int f0_last, damage_work& work);
// prepare_response_moments in steps, the first two of which may run at the same time:
// prepare_response_moments_below_tail (writing work), response_tail_sums (the sums of the
// grid far above f0_last, reading grid only), then add_response_tail_sums, with the same
// arguments.
using damage_tail_sums = std::array<double, damage_series_terms + 1>;
void prepare_response_moments_below_tail(std::span<const double> grid, band b, double q,
                                         int f0_first, int f0_last, damage_work& work);
damage_tail_sums response_tail_sums(std::span<const double> grid, band b, int f0_last);
void add_response_tail_sums(const damage_tail_sums& tail, int f0_last, damage_work& work);
void response_moments_of(std::span<const double> grid, band b, double q, int f0_first, int from,
                         int to, const damage_work& work, std::span<response_moment> out);

// d = sqrt(M2/M0) * (2 M0)^(b/2) * Gamma(1 + b/2), with the fatigue exponent b > 0, as its
// natural logarithm: 0.5 ln(M2/M0) + (b/2) ln(2 M0) + lgamma(1 + b/2); -infinity when M0 is
// 0 (no response). Damages themselves leave the doubles' range for large b (for tables in
// g^2/Hz, M0 lies between about 1e-16 and 1e-5: to the power 50 that is below 1e-250 or
// 0), their logarithms and ratios do not.
double log_damage_rate(response_moment moment, double fatigue_exponent);

// exp(log_damage_rate): the damage itself, 0 where it is too small for a double.
double damage_rate(response_moment moment, double fatigue_exponent);

// A sum of damages kept as exp(top) * scaled, so that terms far outside the doubles' range
// add up all the same: the mission's damage at one natural frequency.
struct damage_sum {
    double top = -std::numeric_limits<double>::infinity();  // the largest term's logarithm
    double scaled = 0.0;                                    // the sum divided by exp(top)
};

// The natural logarithm of a damage sum (-infinity for an empty one, NaN for one that is
// negative, which only negative time ratios make).
double log_of(const damage_sum& sum);

// damage[i] += ratio * d(moments[i]) for every i of moments: one file's share of the
// mission's damage. damage needs as many entries as moments. A file with no response or a
// ratio of 0 adds nothing.
void add_mission_damage(std::span<damage_sum> damage, std::span<const response_moment> moments,
                        double ratio, double fatigue_exponent);

// One natural frequency of the check.
struct damage_row {
    std::int32_t f0;    // Hz
    double mission;     // sum over files of ratio * d(file)
    double equivalent;  // d(equivalent PSD)
    double ratio;       // equivalent / mission
};

// The rows of the check, ascending in f0: one for every integer f0 of output (the output's
// band) with f0 >= 1 and psd_eq[f0] > 0, within f0_first .. f0_last. mission_damage and
// equivalent are indexed by f0 - f0_first (as out of response_moments); psd_eq by Hz. The
// ratio is formed from the logarithms: right where the damages are 0 or inf as doubles.
std::vector<damage_row> damage_rows(std::span<const double> psd_eq, band output, int f0_first,
                                    std::span<const damage_sum> mission_damage,
                                    std::span<const response_moment> equivalent,
                                    double fatigue_exponent);

// The least and the greatest ratio of rows, each as the first row (in the order of rows)
// whose ratio is within 4e-9 (relative) of it: ratios equal but for rounding, as those of
// identical tables, name their first f0 whatever the C library rounds. Rows whose ratio is
// NaN are passed over; with none left, found is false.
struct damage_extremes {
    bool found = false;
    damage_row least;
    damage_row greatest;
};
damage_extremes find_damage_extremes(std::span<const damage_row> rows);

// The share of the mission's mean square that lies outside output: the sum over rows of
// time_ratio * (the file's sum over its 1 Hz bins outside output), divided by the sum of
// time_ratio * whole_sum (whole_sum[n] being what store_band returned for row n). The part
// inside is summed from the row over its file_band within output (output within 0 ..
// psd_eq_bins-1), in the order store_band sums, so that a file inside the output counts
// exactly 0 outside. whole_sum needs as many entries as rows. NaN when the whole is 0.
double share_outside(std::span<const stored_psd> rows, std::span<const double> whole_sum,
                     band output);

}  // namespace corvadel
