/*
 * Wires the run's settings to the free breakpoint fit. fit_free chooses the curve to fit and the
 * tolerance, and must run before measure_free_fit, which compares bp.profile with the bp.fitted
 * that fit_free left behind.
 */
#include "core/free_fit.hpp"

#include "spectrum/free_breakpoints.hpp"

namespace corvadel {

breakpoint_fit fit_free(const psd_eq_table& psd_eq, band b, const run_settings& settings,
                        breakpoint_result& bp) {
    bp.free_fit = true;
    // bp.fitted becomes either the peak-hold envelope or a copy of psd_eq. Either way,
    // measure_free_fit later measures against exactly this curve.
    if (settings.envelope_octaves > 0.0) {
        peak_hold(psd_eq, b, settings.envelope_octaves, bp.fitted);
    } else {
        bp.fitted = psd_eq;
    }
    // A setting of zero or less means the slope is not limited at all.
    const double slope =
        settings.max_slope_db_per_octave > 0.0 ? settings.max_slope_db_per_octave : no_slope_limit;
    // With a breakpoint budget, the tolerance is the one the search found, not the tolerance in
    // the settings.
    if (settings.max_breakpoints > 0) {
        tolerance_fit found =
            fit_free_at_most(bp.fitted, b, settings.max_breakpoints, slope, settings.second_thread);
        bp.tolerance_db = found.tolerance_db;
        bp.met = found.met;
        return std::move(found.fit);
    }
    bp.tolerance_db = settings.tolerance_db;
    return fit_free_breakpoints(bp.fitted, b, settings.tolerance_db, slope, settings.second_thread);
}

void measure_free_fit(band b, const run_settings& settings, breakpoint_result& bp) {
    bp.fitted_excess_db = largest_excess_db(bp.profile, bp.fitted, b);
    // The ranges beyond the tolerance are only measured when a slope limit is set. Otherwise the
    // fields set here stay as they were.
    if (settings.max_slope_db_per_octave > 0.0) {
        const excess_ranges beyond = ranges_beyond(bp.profile, bp.fitted, b, bp.tolerance_db);
        bp.beyond_tolerance = beyond.ranges;
        bp.beyond_excess_db = beyond.largest_db;
    }
}

}  // namespace corvadel
