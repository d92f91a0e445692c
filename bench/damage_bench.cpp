// The damage check's cost beside the stages of a plain run, on one batch list.
//
// usage: damage_bench [--q Q] [-b B] [--runs N] LIST
// Run in the list's folder. Each run reads every listed table, resamples and stores it as
// the program does (the plain stages), computes its response moments for f0 = 1 .. 2,000 Hz
// and adds its damage (the check, per file), then builds the equivalent PSD over the last
// table's band and computes its moments, the rows and the share outside (the check, at the
// end). Prints the median over the runs (default 5) of each part's process CPU time in
// milliseconds, and the least and greatest ratio so that a changed result shows:
//   files 19 grid_points 3799981 plain_ms 150.2 check_files_ms 98.1 check_end_ms 2.4
//   check_ms 100.5 check_per_plain 0.67 least 0.88 at 2000 greatest 1.21 at 3
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/platform.hpp"
#include "io/list_reader.hpp"
#include "io/psd_reader.hpp"
#include "io/text_input.hpp"
#include "spectrum/damage.hpp"
#include "spectrum/resample.hpp"
#include "spectrum/store.hpp"

namespace {

using namespace corvadel;

constexpr int f0_last = 2000;

double cpu_ms() {
    return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

struct entry {
    std::string name;
    double ratio;
};

struct timing {
    double plain = 0.0;
    double check_files = 0.0;
    double check_end = 0.0;
    long grid_points = 0;
    damage_extremes extremes;
};

// Everything one run needs, allocated once.
struct tables {
    psd_table table;
    resample_work work;
    psd_grid grid;
    std::vector<store_row> psd_store;
    std::vector<double> time_ratio;
    std::vector<double> whole_sum;
    std::vector<band> file_band;
    std::vector<response_moment> moments = std::vector<response_moment>(f0_last);
    std::vector<double> mission = std::vector<double>(f0_last);
};

std::vector<entry> read_list(const std::string& name) {
    std::unique_ptr<platform::input_file> f = platform::open_input_file(name);
    if (f == nullptr) {
        std::fprintf(stderr, "damage_bench: cannot open %s\n", name.c_str());
        std::exit(1);
    }
    text_input list(*f);
    std::vector<entry> entries;
    entry e;
    while (read_list_entry(list, e.name, e.ratio) == 2) {
        entries.push_back(e);
    }
    return entries;
}

timing run_once(const std::vector<entry>& entries, double q, double b, tables& t) {
    timing result;
    const int count = static_cast<int>(entries.size());
    t.psd_store.assign(count + 1, store_row{});
    t.time_ratio.assign(count + 1, 0.0);
    t.whole_sum.assign(count + 1, 0.0);
    t.file_band.assign(count + 1, band{});
    std::fill(t.mission.begin(), t.mission.end(), 0.0);
    std::vector<grid_warning> warnings;
    band current{};
    damage_work damage;  // fresh, as in a run: the layout of the blocks is made once per run
    for (int slot = 1; slot <= count; ++slot) {
        double start = cpu_ms();
        std::unique_ptr<platform::input_file> f = platform::open_input_file(entries[slot - 1].name);
        if (f == nullptr || read_psd_table(*f, t.table, current).status != table_status::ok) {
            std::fprintf(stderr, "damage_bench: cannot read %s\n", entries[slot - 1].name.c_str());
            std::exit(1);
        }
        interpolate_psd(t.table, current, t.work, t.grid, warnings);
        t.whole_sum[slot] = store_band(t.psd_store[slot], t.grid, current);
        t.time_ratio[slot] = entries[slot - 1].ratio;
        t.file_band[slot] = current;
        result.grid_points += current.band_last - current.band_first + 1;
        result.plain += cpu_ms() - start;

        start = cpu_ms();
        response_moments(t.grid, current, q, 1, f0_last, damage, t.moments);
        add_mission_damage(t.mission, t.moments, t.time_ratio[slot], b);
        result.check_files += cpu_ms() - start;
    }

    double start = cpu_ms();
    std::vector<double> sum(psd_eq_bins);
    accumulate_psd_eq(std::span<double, psd_eq_bins>(sum), t.psd_store, t.time_ratio, count,
                      current, b);
    result.plain += cpu_ms() - start;

    start = cpu_ms();
    const band output{std::max(current.band_first, 0), std::min(current.band_last, f0_last)};
    std::vector<double> psd_eq(f0_last + 1, 0.0);
    for (int k = output.band_first; k <= output.band_last; ++k) {
        psd_eq[k] = psd_eq_from_sum(sum[k], b);
    }
    response_moments(psd_eq, output, q, 1, f0_last, damage, t.moments);
    const std::vector<damage_row> rows = damage_rows(psd_eq, output, 1, t.mission, t.moments, b);
    result.extremes = find_damage_extremes(rows);
    share_outside(t.psd_store, t.time_ratio, t.whole_sum, t.file_band, count, output);
    result.check_end += cpu_ms() - start;
    return result;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    double q = default_quality_factor;
    double b = default_fatigue_exponent;
    int runs = 5;
    std::string list_name;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--q" && i + 1 < argc) {
            q = std::atof(argv[++i]);
        } else if (arg == "-b" && i + 1 < argc) {
            b = std::atof(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else {
            list_name = arg;
        }
    }
    if (list_name.empty() || runs < 1) {
        std::fprintf(stderr, "usage: damage_bench [--q Q] [-b B] [--runs N] LIST\n");
        return 2;
    }
    const std::vector<entry> entries = read_list(list_name);
    if (entries.empty()) {
        std::fprintf(stderr, "damage_bench: %s lists no file\n", list_name.c_str());
        return 1;
    }
    auto t = std::make_unique<tables>();
    run_once(entries, q, b, *t);  // warm-up: the file cache
    std::vector<double> plain;
    std::vector<double> files;
    std::vector<double> end;
    std::vector<double> check;
    timing last;
    for (int r = 0; r < runs; ++r) {
        last = run_once(entries, q, b, *t);
        plain.push_back(last.plain);
        files.push_back(last.check_files);
        end.push_back(last.check_end);
        check.push_back(last.check_files + last.check_end);
    }
    std::printf(
        "files %zu grid_points %ld plain_ms %.1f check_files_ms %.1f check_end_ms %.1f "
        "check_ms %.1f check_per_plain %.2f least %.6g at %d greatest %.6g at %d\n",
        entries.size(), last.grid_points, median(plain), median(files), median(end), median(check),
        median(check) / median(plain), last.extremes.least.ratio, last.extremes.least.f0,
        last.extremes.greatest.ratio, last.extremes.greatest.f0);
    return 0;
}
