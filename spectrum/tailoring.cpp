/*
 * Works out the figures of test tailoring from a mission's environments: durations turned into
 * time ratios and a compression factor, ranges of whole Hz where the equivalent PSD rises above
 * every environment, each oscillator's extreme response for the mission and for a test, and the
 * damage check's rows widened to every listed natural frequency. The ERS functions run in order:
 * start_mission_ers clears the arrays, add_to_mission_ers takes one environment per call, then
 * ers_rows or ers_rows_of compare a test against that mission. find_ers_extremes and
 * ers_outside_margin then read those rows, and extend gathers consecutive Hz into ranges for both
 * the excess and the margin checks.
 */
#include "spectrum/tailoring.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvadel {

double seconds_per(time_unit unit) {
    switch (unit) {
        case time_unit::s:
            return 1.0;
        case time_unit::min:
            return 60.0;
        case time_unit::h:
            return 3600.0;
    }
    // Reached only when unit holds a value outside the three enumerators; it then counts as
    // seconds.
    return 1.0;
}

double ratio_of_duration(double value, time_unit unit, duration test) {
    if (test.unit == unit) {
        return value / test.value;
    }
    // Example: 30 min within a 2 h test gives 30 / (2 * 3600 / 60) = 30 / 120 = 0.25.
    return value / (test.value * seconds_per(test.unit) / seconds_per(unit));
}

compression time_compression(std::span<const double> ratios, double fatigue_exponent) {
    compression c;
    for (const double ratio : ratios) {
        c.factor += ratio;
    }
    // Example: ratios 0.5 and 1.5 give c = 2; with b = 4, c^(2/b) = sqrt 2, a gain of about 1.51
    // dB, and an rms factor of 2^(1/4), about 1.19. With no ratios c = 0 and the gain is -infinity
    // dB.
    c.psd_gain_db = 10.0 * std::log10(std::pow(c.factor, 2.0 / fatigue_exponent));
    c.rms_factor = std::pow(c.factor, 1.0 / fatigue_exponent);
    return c;
}

namespace {

// Adds k with figure db to the ranges: it extends the last one when it follows it.
void extend(std::vector<db_range>& ranges, std::int32_t k, double db) {
    // Only a k one past the last range's end extends it; the first k, or any gap, starts a new
    // range whose largest figure is at k itself.
    if (!ranges.empty() && ranges.back().last == k - 1) {
        db_range& r = ranges.back();
        r.last = k;
        // Figures within 1e-9 of each other count as equal and the first place is named:
        // libraries of two platforms may round them apart by a unit in the last place.
        if (db > r.largest_db + 1e-9 * std::max(1.0, std::fabs(r.largest_db))) {
            r.largest_at = k;
        }
        // largest_db keeps the true maximum even when largest_at stays at an earlier place within
        // the 1e-9 band.
        r.largest_db = std::max(r.largest_db, db);
        return;
    }
    ranges.push_back({k, k, db, k});
}

}  // namespace

std::vector<db_range> excess_over_mission(const psd_eq_table& psd_eq, band output,
                                          std::span<const stored_psd> rows, double limit_db) {
    std::vector<db_range> ranges;
    const int first = std::max(output.first, 0);
    const int last = std::min(output.last, output_last_hz);
    for (int k = first; k <= last; ++k) {
        // The negated comparison skips NaN values as well as zero and negative ones.
        if (!(psd_eq[k] > 0.0)) {
            continue;
        }
        // top starts at 0, so where no row with a positive ratio covers k the quotient is infinite
        // and the excess exceeds any finite limit.
        double top = 0.0;
        for (const stored_psd& row : rows) {
            if (row.time_ratio > 0.0 && k >= row.file_band.first && k <= row.file_band.last) {
                top = std::max(top, row.psd[k]);
            }
        }
        // A NaN excess fails the comparison below and opens no range.
        const double excess = 10.0 * std::log10(psd_eq[k] / top);
        if (excess > limit_db) {
            extend(ranges, k, excess);
        }
    }
    return ranges;
}

std::optional<double> extreme_response(response_moment moment, std::int32_t f0, double seconds) {
    // nu is the mean rate of zero crossings in Hz; M0 = 0 gives 0 / 0 = NaN, which the test below
    // rejects.
    const double nu = std::sqrt(moment.m2 / moment.m0);
    const double cycles = nu * seconds;
    // The negated comparison returns no value for NaN as well as for fewer than e cycles.
    if (!(cycles >= std::numbers::e)) {
        return std::nullopt;
    }
    const double omega = 2.0 * std::numbers::pi * f0;
    // Example: f0 = 100 Hz, M0 = 1e-10 and nu T = e^2 give 394784 * 1e-5 * sqrt(4), about 7.9.
    return omega * omega * std::sqrt(moment.m0) * std::sqrt(2.0 * std::log(cycles));
}

void start_mission_ers(mission_ers& mission) {
    // A table of -1 marks that no environment is held yet, so the first defined value is taken
    // whatever its size.
    mission.value.assign(output_last_hz, 0.0);
    mission.table.assign(output_last_hz, -1);
}

void add_to_mission_ers(mission_ers& mission, std::span<const response_moment> moments,
                        std::int32_t table, double seconds) {
    for (int i = 0; i < output_last_hz; ++i) {
        const std::optional<double> ers = extreme_response(moments[i], i + 1, seconds);
        // The strict comparison keeps the earlier table when two values are equal.
        if (ers && (mission.table[i] < 0 || *ers > mission.value[i])) {
            mission.value[i] = *ers;
            mission.table[i] = table;
        }
    }
}

std::vector<ers_row> ers_rows(std::span<const char> listed, const mission_ers& mission,
                              std::span<const response_moment> test_moments, double test_seconds) {
    std::vector<ers_row> rows;
    const double none = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < output_last_hz; ++i) {
        if (!listed[i]) {
            continue;
        }
        ers_row row;
        row.f0 = i + 1;
        row.table = mission.table[i];
        row.mission = row.table >= 0 ? mission.value[i] : none;
        const std::optional<double> test = extreme_response(test_moments[i], row.f0, test_seconds);
        row.test = test ? *test : none;
        row.computed = row.table >= 0 && test.has_value();
        // An amplitude ratio in dB: a test response twice the mission's gives about +6.02 dB.
        row.ratio_db = row.computed ? 20.0 * std::log10(row.test / row.mission) : none;
        // Responses within 1e-4 dB (about 1e-5 of their value) are equal: below that, the
        // six digits written would show the rounding of the moments' integration, which the
        // libraries of two platforms do not round alike.
        if (row.computed && std::fabs(row.ratio_db) < 1e-4) {
            row.ratio_db = 0.0;
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<ers_row> ers_rows_of(std::span<const double> psd, band b, double q,
                                 std::span<const char> listed, const mission_ers& mission,
                                 double test_seconds, damage_work& work,
                                 std::vector<response_moment>& moments) {
    // moments is reset to output_last_hz entries on each call so that ers_rows can index it by f0
    // - 1.
    moments.assign(output_last_hz, {});
    response_moments(psd, b, q, 1, output_last_hz, work, moments);
    return ers_rows(listed, mission, moments, test_seconds);
}

ers_extremes find_ers_extremes(std::span<const ers_row> rows) {
    ers_extremes found;
    for (const ers_row& row : rows) {
        if (!row.computed || std::isnan(row.ratio_db)) {
            continue;
        }
        if (!found.found) {
            // The first usable row becomes both least and greatest; later rows replace them only
            // on a strict inequality, so the first f0 wins ties.
            found = {true, row, row};
            continue;
        }
        if (row.ratio_db < found.least.ratio_db) {
            found.least = row;
        }
        if (row.ratio_db > found.greatest.ratio_db) {
            found.greatest = row;
        }
    }
    return found;
}

std::vector<db_range> ers_outside_margin(std::span<const ers_row> rows, double margin_db,
                                         bool above) {
    std::vector<db_range> ranges;
    for (const ers_row& row : rows) {
        if (!row.computed) {
            continue;
        }
        // A row below the margin is measured as -ratio_db, so ranges hold positive distances
        // either way: -3 dB against a margin of 2 gives a distance of 3.
        const double distance = above ? row.ratio_db : -row.ratio_db;
        if (distance > margin_db) {
            extend(ranges, row.f0, distance);
        }
    }
    return ranges;
}

std::vector<char> mission_frequencies(std::span<const band> bands, const psd_eq_table& psd_eq) {
    std::vector<char> listed(output_last_hz, 0);
    for (int f0 = 1; f0 <= output_last_hz; ++f0) {
        // f0 starts at 1, so psd_eq[0] never lists a frequency.
        bool in_a_band = psd_eq[f0] > 0.0;
        for (const band& b : bands) {
            in_a_band = in_a_band || (f0 >= b.first && f0 <= b.last);
        }
        listed[f0 - 1] = in_a_band ? 1 : 0;
    }
    return listed;
}

std::vector<damage_row> mission_damage_rows(std::span<const char> listed,
                                            const psd_eq_table& psd_eq, band output,
                                            std::span<const damage_sum> mission_damage,
                                            std::span<const response_moment> equivalent,
                                            double fatigue_exponent) {
    // The loop below walks inside with one cursor alongside f0, taking its rows in ascending
    // order.
    const std::vector<damage_row> inside =
        damage_rows(psd_eq, output, 1, mission_damage, equivalent, fatigue_exponent);
    std::vector<damage_row> rows;
    std::size_t next = 0;
    for (int f0 = 1; f0 <= output_last_hz; ++f0) {
        if (next < inside.size() && inside[next].f0 == f0) {
            rows.push_back(inside[next]);
            ++next;
        } else if (listed[f0 - 1]) {
            // A listed f0 without a row from damage_rows keeps the mission's damage, with the
            // equivalent and the ratio at 0.
            rows.push_back({f0, std::exp(log_of(mission_damage[f0 - 1])), 0.0, 0.0});
        }
    }
    return rows;
}

outside_damage largest_outside_damage(std::span<const damage_row> rows, band output,
                                      std::span<const damage_sum> whole,
                                      std::span<const damage_sum> inside) {
    outside_damage largest;
    for (const damage_row& row : rows) {
        if (row.f0 < output.first || row.f0 > output.last) {
            continue;
        }
        // The share is taken through logarithms: inside at half of whole gives 1 - 0.5 = 0.5;
        // infinities on both sides give NaN, which is passed over.
        const double share = 1.0 - std::exp(log_of(inside[row.f0 - 1]) - log_of(whole[row.f0 - 1]));
        if (!std::isnan(share) && (!largest.found || share > largest.share)) {
            largest = {true, share, row.f0};
        }
    }
    return largest;
}

}  // namespace corvadel
