// Test tailoring: a mission of timed environments compressed into one test. The time
// compression and what it does to the level, where the equivalent PSD rises above every
// environment, the extreme response spectrum (ERS) of the mission and of a test, and the
// damage check's rows over the whole mission.
//
// The ERS at a natural frequency f0: the most probable largest peak of the response of a
// single-degree-of-freedom oscillator (narrow-band Gaussian) during T seconds, in the unit
// of the PSD's amplitude (g for g^2/Hz), from the moments of its relative displacement
// (response_moments):
//   nu = sqrt(M2/M0) (Hz),   ERS = (2 pi f0)^2 * sqrt(M0) * sqrt(2 ln(nu T)),
// defined where nu T >= e (fewer cycles than that have no meaningful largest peak).
// Extremes do not add up: the mission's ERS at f0 is the largest of its environments',
// each over its own duration.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "spectrum/damage.hpp"
#include "spectrum/psd_table.hpp"

namespace corvadel {

// The units a duration may be given in, and their length in seconds (1, 60, 3600).
enum class time_unit { s, min, h };
double seconds_per(time_unit unit);

// A duration as the user gives it: a number and its unit.
struct duration {
    double value = 0.0;
    time_unit unit = time_unit::s;
};
inline double seconds_of(duration d) {
    return d.value * seconds_per(d.unit);
}

// The time ratio of an environment lasting value (in unit) within a test of length test:
// value / (test in unit), the test converted as test.value * seconds_per(test.unit) /
// seconds_per(unit); so that in one unit throughout the ratio is value / test.value.
double ratio_of_duration(double value, time_unit unit, duration test);

// The time compression c (the mission's duration over the test's: the sum of the ratios),
// and what it makes of one environment's PSD for fatigue exponent b: its PSD times
// c^(2/b), psd_gain_db = 10 log10(c^(2/b)), its rms times rms_factor = c^(1/b).
struct compression {
    double factor = 0.0;
    double psd_gain_db = 0.0;
    double rms_factor = 0.0;
};
compression time_compression(std::span<const double> ratios, double fatigue_exponent);

// A range of whole Hz and the largest figure in it (dB), with where it occurs (the first
// such Hz).
struct db_range {
    std::int32_t first = 0;
    std::int32_t last = 0;
    double largest_db = 0.0;
    std::int32_t largest_at = 0;
};

// Where the equivalent PSD lies more than limit_db above the highest of the environments:
// for each Hz k of output (within 0 .. output_last_hz) where psd_eq[k] > 0, the excess
// 10 log10(psd_eq[k] / top), top the largest rows[n].psd[k] of the rows with a time ratio
// greater than 0 and k in their band; the ranges of consecutive Hz whose excess is greater
// than limit_db (an excess that is NaN counts as none; a top of 0 as infinite), ascending.
// With ratios that add up to 1 at most (none negative) the excess is never above rounding:
// a power mean never exceeds its largest term.
std::vector<db_range> excess_over_mission(const psd_eq_table& psd_eq, band output,
                                          std::span<const stored_psd> rows, double limit_db);

// The ERS at f0 of moments over seconds; none where nu T < e, or is NaN (M0 = 0: no
// response).
std::optional<double> extreme_response(response_moment moment, std::int32_t f0, double seconds);

// The mission's ERS, by f0 - 1 for f0 = 1 .. output_last_hz: the largest of its
// environments' and the one (0-based, in list order) that gives it, -1 where none has one.
struct mission_ers {
    std::vector<double> value;
    std::vector<std::int32_t> table;
};

// Starts the mission's ERS for f0 = 1 .. output_last_hz with no environment.
void start_mission_ers(mission_ers& mission);

// Takes one environment, table (index), its moments by f0 - 1 (output_last_hz entries)
// and its duration in seconds, into the mission's ERS: a larger value replaces the one
// held (an equal one keeps the earlier table).
void add_to_mission_ers(mission_ers& mission, std::span<const response_moment> moments,
                        std::int32_t table, double seconds);

// One row of the ERS check. computed: both the mission and the test have an ERS at f0;
// otherwise mission and test hold what there is (NaN for none) and ratio_db is NaN.
struct ers_row {
    std::int32_t f0 = 0;
    bool computed = false;
    double mission = 0.0;
    std::int32_t table = -1;  // the mission's environment that gives it
    double test = 0.0;
    double ratio_db = 0.0;  // 20 log10(test / mission)
};

// The rows for every f0 in 1 .. output_last_hz with listed[f0 - 1] set: the mission's ERS
// against that of test_moments (by f0 - 1) over test_seconds.
std::vector<ers_row> ers_rows(std::span<const char> listed, const mission_ers& mission,
                              std::span<const response_moment> test_moments, double test_seconds);

// The rows of any PSD by Hz (the equivalent, a breakpoint profile) over band b as the
// test, lasting test_seconds, against the mission: its moments for quality factor q (as
// response_moments, into moments, resized to output_last_hz entries), then ers_rows.
std::vector<ers_row> ers_rows_of(std::span<const double> psd, band b, double q,
                                 std::span<const char> listed, const mission_ers& mission,
                                 double test_seconds, damage_work& work,
                                 std::vector<response_moment>& moments);

// The least and the greatest ratio of the computed rows (the first f0 of each); found is
// false with none.
struct ers_extremes {
    bool found = false;
    ers_row least;
    ers_row greatest;
};
ers_extremes find_ers_extremes(std::span<const ers_row> rows);

// The f0 ranges of computed rows whose ratio lies above margin_db (above = true) or below
// -margin_db: runs of rows next to each other in f0; largest_db is the largest distance
// from 0 dB in the range (a positive number of dB either way).
std::vector<db_range> ers_outside_margin(std::span<const ers_row> rows, double margin_db,
                                         bool above);

// The natural frequencies the damage and ERS checks cover: listed[f0 - 1] for f0 = 1 ..
// output_last_hz is set where f0 lies in one of bands or psd_eq[f0] > 0.
std::vector<char> mission_frequencies(std::span<const band> bands, const psd_eq_table& psd_eq);

// The damage check's rows over the mission: one for every listed f0 (as mission_frequencies
// gives), ascending. Where f0 lies in output and psd_eq[f0] > 0 the row is as damage_rows
// makes it; elsewhere the test does no damage there: equivalent 0 and ratio 0. The other
// arguments as for damage_rows, with f0_first = 1.
std::vector<damage_row> mission_damage_rows(std::span<const char> listed,
                                            const psd_eq_table& psd_eq, band output,
                                            std::span<const damage_sum> mission_damage,
                                            std::span<const response_moment> equivalent,
                                            double fatigue_exponent);

// The share of the mission's damage at each f0 that comes from outside output: 1 -
// inside / whole, inside being the damage of the same environments cut to output. Of rows
// (ascending f0) only those inside output are judged; the largest share, where it is, and
// whether there was one (a NaN share is passed over). whole and inside are by f0 - 1.
struct outside_damage {
    bool found = false;
    double share = 0.0;
    std::int32_t f0 = 0;
};
outside_damage largest_outside_damage(std::span<const damage_row> rows, band output,
                                      std::span<const damage_sum> whole,
                                      std::span<const damage_sum> inside);

}  // namespace corvadel
