// Arbitrary tables (any frequencies and amplitudes, in any order) through resampling,
// storing, combining and writing, the breakpoint fit and the damage check's moments. The resampled
// values must agree to the bit with a plain evaluation that searches again from point 1 for every
// grid frequency.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "io/breakpoint_writer.hpp"
#include "io/psd_writer.hpp"
#include "reference/resample.hpp"
#include "spectrum/breakpoints.hpp"
#include "spectrum/damage.hpp"
#include "spectrum/resample.hpp"
#include "spectrum/store.hpp"

using namespace corvadel;

namespace {

struct tables {
    psd_table table;
    resample_work work;
    psd_grid grid;
    std::array<stored_psd, 3> psd_store;
    psd_eq_sums sums;
    psd_eq_table psd_eq;
};

// A band of 200,000 Hz costs 200,000 powers, some 10 ms: a few such inputs would starve
// the search. Every grid point goes through the same code whatever the band's width, and
// the unit tests run the widest bands.
constexpr long max_fuzzed_band = 4'096;

// The fatigue exponent of an input, from its first byte: the default most of the time.
constexpr double fatigue_exponents[] = {4.0, 4.0, 3.0, 8.0, 5.5, 12.0};

// An amplitude from raw bits spread evenly over the decades of the normal doubles, 1e-308
// to 1e308: the whole range reaches every exponent, where raw bits mostly give values near
// 1e+-150.
double across_the_decades(double raw) {
    const double u =
        static_cast<double>(std::bit_cast<std::uint64_t>(raw) >> 11) * 0x1p-53;  // [0, 1)
    return std::pow(10.0, -308.0 + 616.0 * u);
}

// The widest output band whose --max-breakpoints search is fuzzed: it runs some 40 fits.
constexpr int max_searched_band = 512;

// The profile of fit: on or above psd_eq at every whole frequency of out, and at most
// tolerance above (its slack included), wherever both are normal doubles.
void check_profile(const breakpoint_fit& fit, const psd_eq_table& psd_eq, band out,
                   double tolerance, const char* what) {
    static psd_eq_table profile;
    evaluate_profile(fit, profile);
    for (int k = std::max(out.first, 1); k <= out.last; ++k) {
        // Subnormal values carry too few digits for any line through them to be judged.
        const double v = psd_eq[k];
        if (!(v >= std::numeric_limits<double>::min()) || !std::isfinite(v) ||
            !(profile[k] >= std::numeric_limits<double>::min())) {
            continue;
        }
        // A ratio beyond the doubles (70 over 3e-307) is judged by its logarithms.
        const double ratio = profile[k] / v;
        const double excess_db = std::isfinite(ratio)
                                     ? 10.0 * std::log10(ratio)
                                     : 10.0 * (std::log10(profile[k]) - std::log10(v));
        if (profile[k] < v * (1.0 - 1e-9) || excess_db > tolerance + 1e-6) {
            std::fprintf(stderr, "%s: breakpoint profile %.17g against %.17g at %d Hz\n", what,
                         profile[k], v, k);
            std::abort();
        }
    }
}

bool in_grid(double f) {
    return f > -1.0 && f < grid_size_hz;
}

// The breakpoint fit of the result: on or above it at every whole frequency of its runs
// and at most the tolerance above (its slack included), whatever the values.
void check_breakpoints(const psd_eq_table& psd_eq, band b, std::uint8_t choice) {
    const double tolerances[] = {0.01, 0.5, 3.0, 20.0};
    const double tolerance = tolerances[choice % 4];
    const band out{std::max(b.first, 0), std::min(b.last, output_last_hz)};
    const breakpoint_fit fit = fit_breakpoints(psd_eq, out, tolerance);
    check_profile(fit, psd_eq, out, tolerance, "tolerance");
    // The smallest tolerance for a count: a finite whole number of steps, whatever the
    // values (1e150 beside 1e-160 once cast inf to an integer), kept by the profile; every
    // slope of it finite.
    if (out.last - out.first < max_searched_band) {
        const int count = 2 + choice % 4;
        const tolerance_fit found = fit_at_most(psd_eq, out, count);
        const double steps = found.tolerance_db * tolerance_steps_per_db;
        if (!(found.tolerance_db > 0.0) || !(steps < 0x1p40) ||
            std::fabs(steps - std::round(steps)) > 1e-6 * steps ||
            (found.met && found.fit.points.size() > static_cast<std::size_t>(count))) {
            std::fprintf(stderr, "tolerance %.17g for at most %d points\n", found.tolerance_db,
                         count);
            std::abort();
        }
        check_profile(found.fit, psd_eq, out, found.tolerance_db, "count");
        for (const steep_segment& s : steep_segments(found.fit, 0.0)) {
            if (!std::isfinite(s.slope_db_per_octave)) {
                std::fprintf(stderr, "slope %g from %d Hz\n", s.slope_db_per_octave, s.first_hz);
                std::abort();
            }
        }
    }
    breakpoint_lines(fit.points);
    static psd_eq_table profile;
    evaluate_profile(fit, profile);
    breakpoint_table(fit, {tolerance, 0, true, largest_excess_db(profile, psd_eq, out),
                           std::sqrt(psd_eq_total(profile)),
                           rms_excess_percent(std::sqrt(psd_eq_total(profile)),
                                              std::sqrt(psd_eq_total(psd_eq)))});
}

// Whether every value of values[first .. last] is 0 or within 1e-100 .. 1e100: integrals
// of such values times powers of f up to 200,000 Hz stay within the doubles' range.
bool of_sane_size(std::span<const double> values, int first, int last) {
    for (int k = first; k <= last; ++k) {
        const double v = values[k];
        if (!(v == 0.0 || (v >= 1e-100 && v <= 1e100))) {
            return false;
        }
    }
    return true;
}

// The damage check's moments of the last table and of the result for a few natural
// frequencies: never negative nor NaN where the values are of a sane size (beyond, an
// integral may overflow, and the check then shows nan); never a crash, whatever they are.
void check_damage(tables& t, band b, std::uint8_t choice) {
    static damage_work work;
    const int f0_first = 1 + choice * 7;
    const int f0_last = f0_first + 4;
    std::array<response_moment, 5> moments{};
    const double q = choice % 2 == 0 ? 10.0 : 1.0 + choice;
    const band grid_band{std::max(b.first, 0), std::min(b.last, grid_size_hz - 1)};
    for (const bool result : {false, true}) {
        if (result) {
            const band out{grid_band.first, std::min(grid_band.last, output_last_hz)};
            response_moments(t.psd_eq, out, q, f0_first, f0_last, work, moments);
        } else {
            response_moments(t.grid, grid_band, q, f0_first, f0_last, work, moments);
        }
        const std::span<const double> values =
            result ? std::span<const double>(t.psd_eq) : std::span<const double>(t.grid);
        const int last = result ? std::min(grid_band.last, output_last_hz) : grid_band.last;
        const bool sane = of_sane_size(values, grid_band.first, last);
        for (const response_moment& m : moments) {
            if (sane && !(m.m0 >= 0.0 && m.m2 >= 0.0)) {
                std::fprintf(stderr, "moments %g %g\n", m.m0, m.m2);
                std::abort();
            }
        }
    }
    // The table and the table cut short at the top, in one pass: each the moments of its
    // own call, to the bit.
    if (grid_band.first < grid_band.last) {
        const int cut_last =
            grid_band.first +
            static_cast<int>(static_cast<double>(grid_band.last - grid_band.first) * (choice % 16) /
                             16.0);
        static damage_work layout;
        make_response_layout(q, f0_first, f0_last, layout);
        std::array<response_moment, 5> whole{};
        std::array<response_moment, 5> cut{};
        std::array<response_moment, 5> whole_alone{};
        std::array<response_moment, 5> cut_alone{};
        response_moments_laid_out_with_cut(t.grid, grid_band, cut_last, q, f0_first, f0_last, work,
                                           layout, whole, cut);
        response_moments(t.grid, grid_band, q, f0_first, f0_last, work, whole_alone);
        response_moments(t.grid, {grid_band.first, cut_last}, q, f0_first, f0_last, work,
                         cut_alone);
        const auto same = [](double a, double c) {
            return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(c) ||
                   (std::isnan(a) && std::isnan(c));
        };
        for (std::size_t i = 0; i < whole.size(); ++i) {
            if (!same(whole[i].m0, whole_alone[i].m0) || !same(whole[i].m2, whole_alone[i].m2) ||
                !same(cut[i].m0, cut_alone[i].m0) || !same(cut[i].m2, cut_alone[i].m2)) {
                std::fprintf(stderr, "one pass %d .. %d cut at %d, f0 %zu: %a %a / %a %a\n",
                             grid_band.first, grid_band.last, cut_last, f0_first + i, cut[i].m0,
                             cut_alone[i].m0, whole[i].m0, whole_alone[i].m0);
                std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto t = std::make_unique<tables>();
    // Layout: one byte of file count (1..3), then per file one ratio and up to 64 points,
    // each two doubles as raw bits; a zero point count byte ends a file's table.
    if (size < 1) {
        return 0;
    }
    const int files = 1 + data[0] % 3;
    const double exponent = fatigue_exponents[(data[0] / 3) % std::size(fatigue_exponents)];
    std::size_t pos = 1;
    auto next_double = [&](double& v) {
        if (pos + 8 > size) {
            return false;
        }
        std::memcpy(&v, data + pos, 8);
        pos += 8;
        return true;
    };
    band b{0, -1};
    int stored = 0;
    for (int slot = 0; slot < files && pos < size; ++slot) {
        const int points = data[pos] % 65;
        const bool spread = data[pos++] / 65 == 3;  // amplitudes across_the_decades
        double ratio = 0.0;
        if (!next_double(ratio)) {
            break;
        }
        std::vector<double> f;
        std::vector<double> a;
        for (int j = 0; j < points; ++j) {
            double fj = 0.0;
            double aj = 0.0;
            if (!next_double(fj) || !next_double(aj)) {
                break;
            }
            f.push_back(fj);
            if (spread) {
                aj = across_the_decades(aj);
            }
            a.push_back(aj > 0.0 ? aj : 1.0);  // the reader lets no other amplitude through
        }
        if (f.empty() || !in_grid(f.front()) || !in_grid(f.back())) {
            continue;  // the reader refuses these bands
        }
        if (static_cast<long>(f.back()) - static_cast<long>(f.front()) > max_fuzzed_band) {
            continue;  // wide bands are the unit tests' part: see max_fuzzed_band
        }
        for (std::size_t j = 0; j < f.size(); ++j) {
            t->table.freq[j] = f[j];
            t->table.amp[j] = a[j];
        }
        t->table.last_index = static_cast<std::int32_t>(f.size()) - 1;
        b = {static_cast<std::int32_t>(f.front()), static_cast<std::int32_t>(f.back())};
        std::vector<grid_warning> warnings;
        stored_psd& row = t->psd_store[stored];
        store_table(row, t->table, b, ratio, t->work, t->grid, warnings);
        const long width = static_cast<long>(b.last) - b.first + 1;
        if (width > 0 && width * static_cast<long>(f.size()) < 2'000'000) {
            for (int m = b.first; m <= b.last; ++m) {
                const double want = reference::resampled_value(f, a, m);
                if (!reference::same_value(want, t->grid[m])) {
                    std::fprintf(stderr, "value differs at %d Hz\n", m);
                    std::abort();
                }
            }
        }
        ++stored;
    }
    form_psd_eq(t->sums, std::span<const stored_psd>(t->psd_store.data(), stored), b, exponent,
                t->psd_eq);
    // At every exponent, 4 included: where each ratio is 0 or within 1e-6 .. 1e6 and the
    // values are finite, the result is the plain formula's, computed here in long double
    // (whose range holds every power on the way), to 1e-12 wherever that lies among the
    // normal doubles; a single table with ratio 1 comes back bit for bit. (Ratios further
    // apart could let a term that underflows, scaled by the largest value, outweigh it.)
    const long double half_b = exponent / 2.0L;
    for (int k = std::max(b.first, 0); k <= std::min(b.last, output_last_hz); ++k) {
        bool sound = stored > 0;
        long double sum = 0.0L;
        for (int n = 0; n < stored; ++n) {
            const double v = t->psd_store[n].psd[k];
            const double ratio = t->psd_store[n].time_ratio;
            sound = sound && (ratio == 0.0 || (ratio >= 1e-6 && ratio <= 1e6)) && v >= 0.0 &&
                    std::isfinite(v);
            if (sound && ratio > 0.0 && v > 0.0) {
                sum += ratio * std::pow(static_cast<long double>(v), half_b);
            }
        }
        const long double want = std::pow(sum, 1.0L / half_b);
        if (!sound || !(want >= std::numeric_limits<double>::min()) ||
            !(want <= std::numeric_limits<double>::max())) {
            continue;
        }
        const double got = t->psd_eq[k];
        const double alone = t->psd_store[0].psd[k];
        if (!(std::fabs(got - want) <= 1e-12L * want) ||
            (stored == 1 && t->psd_store[0].time_ratio == 1.0 && got != alone)) {
            std::fprintf(stderr, "result %.17g, plainly %.17Lg, at %d Hz, b = %g\n", got, want, k,
                         exponent);
            std::abort();
        }
    }
    psd_eq_total(t->psd_eq);
    psd_eq_rows(t->psd_eq);
    check_breakpoints(t->psd_eq, b, data[0]);
    check_damage(*t, b, data[0]);
    return 0;
}
