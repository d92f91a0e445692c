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
    // The damage integration's scratch space for each summary Q: its layout, made once for
    // a run, is kept (about 2 to 3 MB each).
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

// Adds one file (its grid over file_band, with its time ratio) to the mission's damage at
// every summary Q; first: the run's first file, which starts the sums afresh.
void add_file_at_summary_q(fds_state& state, std::span<const double> grid, band file_band,
                           double time_ratio, double fatigue_exponent, bool first);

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
