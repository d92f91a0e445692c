// The run's part of the FDS synthesis (--synthesis fds): the mission's damage gathered file
// by file, the synthesis that replaces the pointwise result, and the damage summaries at
// other quality factors that show how far the design Q matters.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "spectrum/damage.hpp"
#include "spectrum/psd_table.hpp"
#include "spectrum/synthesis.hpp"

namespace corvadel {

// How the result is formed from the tables: frequency by frequency (the default), or as the
// PSD whose fatigue damage spectrum is the mission's.
enum class synthesis_method { pointwise, fds };

// The quality factors the synthesised PSD is also judged at, besides the design Q.
inline constexpr std::array<double, 3> synthesis_summary_q = {5.0, 25.0, 50.0};

// What the synthesis keeps during a run: the mission's damage at each summary Q (by
// f0 - 1, f0 = 1 .. output_last_hz), one file's moments, and the solver's scratch space.
struct fds_state {
    std::array<std::vector<damage_sum>, synthesis_summary_q.size()> mission_at_q;
    std::vector<response_moment> moments;
    synthesis_work work;
    // The layout of the damage integration's blocks for each summary Q, made once for a run
    // (the per-file sums are the design Q's, shared).
    std::array<damage_work, synthesis_summary_q.size()> damage_at_q;
};

// The synthesised PSD judged at one summary Q.
struct synthesis_summary {
    double quality_factor = 0.0;
    std::vector<damage_row> rows;
};

struct synthesis_result {
    double quality_factor = 0.0;
    double fatigue_exponent = 0.0;
    double pointwise_rms = 0.0;  // of the pointwise result, over 1 Hz bins
    synthesis_outcome outcome;
    std::vector<synthesis_summary> summaries;  // one per synthesis_summary_q
    // When it did not converge, or could not be made (the output is then the pointwise
    // result): the warning, printed after the result's rms, without its line ends.
    std::string warning;
    // What the transcript said of it: synthesize's text, and summarize_at_other_q's.
    std::string text;
    std::string summary_text;
};

// One file's moments at every summary Q: [k] for synthesis_summary_q[k], by f0 - 1 for
// f0 = 1 .. output_last_hz.
using summary_moments = std::array<std::vector<response_moment>, synthesis_summary_q.size()>;

// One file's moments (its grid over file_band) at every summary Q, into moments: the part
// of a file's summaries either thread may do. sums: the damage work whose last
// response_moments was this file's, for f0 = 1 .. output_last_hz (its per-file sums serve
// every Q); layouts[k]: the layout of the blocks for synthesis_summary_q[k], f0 = 1 ..
// output_last_hz (make_response_layout). sums and layouts are only read.
void moments_at_summary_q(std::span<const double> grid, band file_band, const damage_work& sums,
                          const std::array<const damage_work*, synthesis_summary_q.size()>& layouts,
                          summary_moments& moments);

// Adds one file's moments at every summary Q, with its time ratio, to the mission's damage
// at each; first: the run's first file, which starts the sums afresh.
void add_file_at_summary_q(fds_state& state, const summary_moments& moments, double time_ratio,
                           double fatigue_exponent, bool first);

// Replaces psd (the pointwise result over output) by the synthesis from mission_damage (at
// the design quality factor q), and returns what the transcript says of it, e.g.
//   "\n FDS synthesis (Q = 10, b = 4): rms=   12.81, pointwise rms=    13.2 \n damage within
//    0.85 % of the mission's from 23 to 1818 Hz (largest at 175 Hz), 16 damage evaluations \n"
// (the rms figures as "PSDeq rms=" prints them, the deviation with 3 significant digits).
// Sets result.warning when the synthesis did not converge or could not be made.
std::string synthesize(synthesis_result& result, std::span<const damage_sum> mission_damage,
                       band output, double q, double fatigue_exponent, damage_work& damage,
                       fds_state& state, psd_eq_table& psd);

// The synthesised psd judged at every summary Q against the mission: the summaries are
// filled and their lines returned, each as damage_summary writes it for "synthesized".
std::string summarize_at_other_q(synthesis_result& result, const psd_eq_table& psd, band output,
                                 fds_state& state);

}  // namespace corvadel
