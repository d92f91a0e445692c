// The free breakpoint fit as a run asks for it (--fit free, --envelope, --max-slope): the
// wiring between the run's settings and spectrum/free_breakpoints.hpp.
#pragma once

#include "core/run_core.hpp"

namespace corvadel {

// Fits psd_eq over band b as settings ask (settings.free_fit): over its peak-hold envelope
// when settings.envelope_octaves > 0, within settings.max_slope_db_per_octave when > 0, at
// settings.tolerance_db or, when settings.max_breakpoints > 0, at the smallest tolerance
// that gives as few. Sets bp's tolerance_db, met, free_fit and fitted (the curve fitted).
breakpoint_fit fit_free(const psd_eq_table& psd_eq, band b, const run_settings& settings,
                        breakpoint_result& bp);

// Once bp.profile holds the fit's profile: the largest excess over the curve fitted, and,
// with a slope limit, where the profile lies beyond the tolerance over it.
void measure_free_fit(band b, const run_settings& settings, breakpoint_result& bp);

}  // namespace corvadel
