/*
 * Gathers the mission's damage at the summary quality factors, runs the FDS synthesis and judges
 * its result at those factors. For each file, moments_at_summary_q computes that file's moments at
 * every summary Q by reusing the design-Q sums with each Q's own block layout.
 * add_file_at_summary_q then folds those moments into state.mission_at_q, and must be called with
 * first set for the run's first file. synthesize replaces the pointwise psd and records q and b in
 * result. summarize_at_other_q reads result.fatigue_exponent, so it has to run after synthesize.
 */
#include "core/fds_synthesis.hpp"

#include <cmath>

#include "io/damage_writer.hpp"
#include "io/number_format.hpp"
#include "spectrum/store.hpp"

namespace corvadel {

namespace {

constexpr g_format figure_format{1, 6};   // Q and b, as the damage check names them
constexpr g_format percent_format{1, 3};  // deviations in percent

}  // namespace

void moments_at_summary_q(std::span<const double> grid, band file_band, const damage_work& sums,
                          const std::array<const damage_work*, synthesis_summary_q.size()>& layouts,
                          summary_moments& moments) {
    for (std::size_t k = 0; k < synthesis_summary_q.size(); ++k) {
        // The vector holds one entry per f0 from 1 to output_last_hz, indexed by f0 - 1. Only the
        // layout changes from one Q to the next; the per-file sums come from sums each time.
        moments[k].resize(output_last_hz);
        response_moments_again(grid, file_band, synthesis_summary_q[k], 1, output_last_hz, sums,
                               *layouts[k], moments[k]);
    }
}

void add_file_at_summary_q(fds_state& state, const summary_moments& moments, double time_ratio,
                           double fatigue_exponent, bool first) {
    for (std::size_t k = 0; k < synthesis_summary_q.size(); ++k) {
        if (first) {
            // Only the first file resets the sums, to output_last_hz zeroed entries. This clears a
            // previous run, and every later file adds onto what is already there.
            state.mission_at_q[k].assign(output_last_hz, damage_sum{});
        }
        add_mission_damage(state.mission_at_q[k], moments[k], time_ratio, fatigue_exponent);
    }
}

std::string synthesize(synthesis_result& result, std::span<const damage_sum> mission_damage,
                       band output, double q, double fatigue_exponent, damage_work& damage,
                       fds_state& state, psd_eq_table& psd) {
    result.quality_factor = q;
    result.fatigue_exponent = fatigue_exponent;
    // This is taken before synthesize_fds overwrites psd, so it is the pointwise result's rms. The
    // rms printed further down is taken after the synthesis.
    result.pointwise_rms = std::sqrt(psd_eq_total(psd));
    result.outcome =
        synthesize_fds(mission_damage, output, q, fatigue_exponent, damage, state.work, psd);
    const synthesis_outcome& o = result.outcome;
    const std::string opening =
        concat({"\n FDS synthesis (Q = ", format_g(q, figure_format),
                ", b = ", format_g(fatigue_exponent, figure_format), "): "});
    // When the synthesis is not possible, the caller gets a warning and a short line, but no
    // deviation or rms figures.
    if (!o.possible) {
        result.warning =
            "warning: the mission's damage is not a positive number at every natural frequency "
            "of the output: the output is the pointwise result";
        return concat({opening, "not possible \n"});
    }
    // An empty judged band (first > last) means there is no frequency to compare at. This case
    // returns without setting any warning.
    if (o.judged.first > o.judged.last) {
        return concat({opening, "no natural frequency in the output \n"});
    }
    // The deviation is a fraction and is shown in percent with 3 significant digits, so 0.0085
    // becomes "0.85".
    const std::string deviation = format_g(100.0 * o.largest_deviation, percent_format);
    // Failing to converge sets the warning but still falls through to the full text below, so the
    // transcript shows figures either way.
    if (!o.converged) {
        result.warning =
            concat({"warning: the FDS synthesis did not converge in ", format_ld(o.evaluations),
                    " damage evaluations: its damage differs from the mission's by more than ",
                    format_g(100.0 * synthesis_tolerance, percent_format), " % from ",
                    format_ld(o.beyond.first), " to ", format_ld(o.beyond.last), " Hz, by up to ",
                    deviation, " % at ", format_ld(o.largest_at), " Hz"});
    }
    return concat({opening, "rms=", format_g(std::sqrt(psd_eq_total(psd)), report_format),
                   ", pointwise rms=", format_g(result.pointwise_rms, report_format),
                   " \n damage within ", deviation, " % of the mission's from ",
                   format_ld(o.judged.first), " to ", format_ld(o.judged.last), " Hz (largest at ",
                   format_ld(o.largest_at), " Hz), ", format_ld(o.evaluations),
                   " damage evaluations \n"});
}

std::string summarize_at_other_q(synthesis_result& result, const psd_eq_table& psd, band output,
                                 fds_state& state) {
    std::string text;
    // One moments buffer is shared by every Q in turn. It is fully rewritten before each
    // damage_rows call reads it.
    state.moments.resize(output_last_hz);
    result.summaries.clear();
    for (std::size_t k = 0; k < synthesis_summary_q.size(); ++k) {
        synthesis_summary& summary = result.summaries.emplace_back();
        summary.quality_factor = synthesis_summary_q[k];
        // The resize makes sure damage_rows can read output_last_hz entries even when no file
        // added to this Q.
        state.mission_at_q[k].resize(output_last_hz);
        // The first Q (5) does a full response_moments pass, which leaves its per-file sums in
        // damage_at_q[0]. Every later Q builds its own layout and reuses those sums, so k = 0 has
        // to come first.
        if (k == 0) {
            response_moments(psd, output, summary.quality_factor, 1, output_last_hz,
                             state.damage_at_q[0], state.moments);
        } else {
            make_response_layout(summary.quality_factor, 1, output_last_hz, state.damage_at_q[k]);
            response_moments_again(psd, output, summary.quality_factor, 1, output_last_hz,
                                   state.damage_at_q[0], state.damage_at_q[k], state.moments);
        }
        // The rows compare the synthesised PSD's damage at this Q with the mission's damage at the
        // same Q, using the run's fatigue exponent.
        summary.rows = damage_rows(psd, output, 1, state.mission_at_q[k], state.moments,
                                   result.fatigue_exponent);
        text += damage_summary(summary.rows, summary.quality_factor, result.fatigue_exponent,
                               std::nullopt, output, "synthesized");
    }
    return text;
}

}  // namespace corvadel
