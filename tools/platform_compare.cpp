// Runs generated inputs through the program's own run core in-process (the list and the
// tables as text in memory, the whole transcript and the output rows captured) and
// prints, per run, digests of the printed text and of the raw doubles. Built for Linux
// and for Windows, its outputs show whether the two builds give the same numbers.
//
//   platform_compare run FIRST COUNT OUT_DIR [RAW_RUNS]
//     runs FIRST .. FIRST+COUNT-1; writes OUT_DIR/digests.txt (one line per run) and
//     OUT_DIR/raw.bin (every computed double of the first RAW_RUNS runs, default 1000)
//   platform_compare text RUN
//     prints the whole text of one run (transcript and output rows)
//   platform_compare compare DIR_A DIR_B
//     counts the runs whose printed text or numbers as read differ (exit status 1 if
//     any), and the computed doubles that differ
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory_files.hpp"
#include "core/run_core.hpp"
#include "io/byte_source.hpp"
#include "io/list_reader.hpp"
#include "io/psd_reader.hpp"
#include "io/text_input.hpp"
#include "tests/text_lines.hpp"

namespace corvadel {

namespace {

constexpr int max_run_files = 5;

// splitmix64: the same sequence from the same seed on every platform and library.
class generator {
  public:
    explicit generator(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1), 53 bits.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double between(double low, double high) { return low + (high - low) * unit(); }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(double p) { return unit() < p; }

  private:
    std::uint64_t state_;
};

// A number as text, by std::to_chars: the same bytes on every platform.
std::string number_text(generator& g, double value) {
    char buffer[64];
    std::to_chars_result r{};
    const int digits = 1 + g.below(17);
    switch (g.below(4)) {
        case 0:
            r = std::to_chars(buffer, buffer + sizeof buffer, value);
            break;
        case 1:
            r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                              digits - 1);
            break;
        default:
            r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                              digits);
            break;
    }
    return std::string(buffer, r.ptr);
}

std::string separator(generator& g) {
    static const char* const choices[] = {" ", "\t", "  ", " \t ", "\n", "\r\n", "\n\n"};
    return choices[g.below(7)];
}

// A table as an engineer's file might hold it: mostly rising frequencies on a log scale
// and a random walk of amplitudes; some tables turn back, repeat points, hold a point
// that is not positive, or end in text.
std::string table_text_of(generator& g) {
    const int kind = g.below(10);
    int points = 0;
    switch (g.below(10)) {
        case 0:
        case 1:
            points = 1 + g.below(8);
            break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            points = 9 + g.below(92);
            break;
        default:
            points = 100 + g.below(1900);
            break;
    }
    // Only arithmetic that IEEE 754 rounds exactly, never the math library: the inputs must
    // be the same on every platform, whatever its logarithms do.
    static const double decades[] = {1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1.0, 1e1};
    double f = g.chance(0.5) ? g.between(0.4, 20.0) : g.between(0.4, 300.0);
    if (g.chance(0.3)) {
        f = std::floor(f) + 1;
    }
    const double growth = g.between(0.5, 4.0) / points;  // about 1.6 to 55 times f overall
    double a = g.between(1.0, 10.0) * decades[g.below(8)];
    std::string text;
    for (int j = 0; j < points; ++j) {
        double fj = f;
        if (kind == 0 && g.chance(0.2)) {
            fj = f / (1.0 + g.between(0.0, 2.0));  // turns back
        }
        if (kind == 1 && g.chance(0.2)) {
            fj = std::floor(f);  // whole and repeated frequencies
        }
        double aj = a;
        if (kind == 2 && g.chance(0.01)) {
            aj = g.chance(0.5) ? 0.0 : -a;
        }
        text += number_text(g, fj) + separator(g) + number_text(g, aj) + separator(g);
        f *= 1.0 + growth * g.between(0.5, 1.5);
        const double change = g.between(1.0, 1.3);
        a = g.chance(0.5) ? a * change : a / change;
    }
    if (kind == 3) {
        text += "# end of table\n1 1\n";
    }
    return text;
}

std::string ratio_text(generator& g) {
    switch (g.below(8)) {
        case 0:
            return "1";
        case 1:
            return "0.25";
        case 2:
            return number_text(g, 1.0 / (1 + g.below(9)));
        case 3:
            return g.chance(0.1) ? "-0.5" : "0";
        default:
            return number_text(g, g.between(0.0, 2.0));
    }
}

// Everything of one run that a platform could compute differently.
struct run_digest {
    std::string printed;       // the transcript and the output rows
    std::vector<double> read;  // every number the readers converted: ratios, points
    std::vector<double> raw;   // every stored resampled value, rms and combined value
};

// The numbers the readers convert from the run's list and tables, in list order.
std::vector<double> numbers_read(const std::string& list, const std::vector<std::string>& tables,
                                 psd_table& table) {
    std::vector<double> read;
    memory_source list_source(list);
    text_input list_text(list_source);
    std::string name;
    double ratio = 0.0;
    for (std::size_t e = 0;
         e < tables.size() && read_list_entry(list_text, name, ratio) != list_entry_status::end;
         ++e) {
        read.push_back(ratio);
        ratio = 0.0;
        memory_source table_source(tables[e]);
        band b;
        if (read_psd_table(table_source, table, b).status != table_status::ok) {
            break;
        }
        for (int j = 0; j <= table.last_index; ++j) {
            read.push_back(table.freq[j]);
            read.push_back(table.amp[j]);
        }
    }
    return read;
}

// One generated run through the program's own run core, with its files in memory.
run_digest run_once(std::uint64_t run, run_state& state) {
    generator g(run * 0x2545F4914F6CDD1Dull + 1);
    const int files = 1 + g.below(max_run_files);
    // Mostly the default fatigue exponent (a square root), some others (pow).
    static const double exponents[] = {2.0, 3.0, 5.0, 6.0, 8.0, 10.0, 2.5, 7.3};
    run_settings settings;
    settings.fatigue_exponent = g.chance(0.75) ? default_fatigue_exponent : exponents[g.below(8)];
    // Some runs also write a breakpoint specification and the damage check, whose figures
    // come from the math library's exp, log and Gamma too.
    if (g.chance(0.2)) {
        settings.band = band_mode::all;
    }
    // Every other run reads its tables ahead on a second thread (the generator untouched).
    settings.second_thread = run % 2 == 1;
    if (g.chance(0.3)) {
        settings.breakpoints_name = "spec.psd";
    }
    if (g.chance(0.2)) {
        settings.damage_name = "damage.txt";
    }
    // And some the test report page and its chart, whose coordinates come from log10.
    if (g.chance(0.2)) {
        settings.page = {"page.html", "chart.svg", "", g.chance(0.5) ? "g" : "", "a fixed date"};
    }
    std::vector<std::string> tables;
    std::string list;
    memory_files io;
    for (int i = 0; i < files; ++i) {
        tables.push_back(table_text_of(g));
        const std::string name = "t" + std::to_string(i) + ".psd";
        io.inputs[name] = tables.back();
        list += name + separator(g) + ratio_text(g) + "\n";
    }
    io.inputs["run.lst"] = list;
    // Some give the test's duration, some read the list as durations, and some write the
    // extreme response check (sqrt and log of the moments): drawn after the tables, so that
    // the runs' tables stay those of earlier comparisons.
    static const duration tests[] = {
        {8.0, time_unit::h}, {90.0, time_unit::min}, {600.0, time_unit::s}, {1.5, time_unit::h}};
    if (g.chance(0.3)) {
        settings.test_duration = tests[g.below(4)];
        if (g.chance(0.5)) {
            settings.durations = static_cast<time_unit>(g.below(3));
        }
        if (g.chance(0.5)) {
            settings.ers_name = "ers.txt";
        }
    }

    run_digest d;
    const run_result result = run_core(
        state, "run.lst", settings, io, [&](std::string_view text) { d.printed += text; },
        [] {
            return prompt_answer{token_status::read, "out.psd"};
        });
    for (const auto& [name, text] : io.outputs) {
        d.printed += name + "\n" + text;
    }
    d.read = numbers_read(list, tables, state.table);
    for (std::size_t n = 0; n < result.files.size(); ++n) {
        const file_result& file = result.files[n];
        const int last = std::min(file.file_band.last, psd_eq_bins - 1);
        for (int k = std::max(file.file_band.first, 0); k <= last; ++k) {
            d.raw.push_back(state.psd_store[n].psd[k]);
        }
        d.raw.push_back(file.rms);
    }
    d.raw.insert(d.raw.end(), result.psd_eq.begin(), result.psd_eq.end());
    d.raw.push_back(result.psd_eq_rms);
    return d;
}

std::uint64_t fnv1a(const void* data, std::size_t size) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h = (h ^ p[i]) * 0x100000001B3ull;
    }
    return h;
}

std::string hex(std::uint64_t v) {
    char buffer[17];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, 16);
    return std::string(16 - static_cast<std::size_t>(r.ptr - buffer), '0') +
           std::string(buffer, r.ptr);
}

int run_many(std::uint64_t first, std::uint64_t count, const std::string& dir,
             std::uint64_t raw_runs) {
    auto state = std::make_unique<run_state>();
    std::ofstream digests(dir + "/digests.txt", std::ios::binary);
    std::ofstream raw(dir + "/raw.bin", std::ios::binary);
    for (std::uint64_t run = first; run < first + count; ++run) {
        const run_digest r = run_once(run, *state);
        digests << run << " printed " << hex(fnv1a(r.printed.data(), r.printed.size())) << " raw "
                << hex(fnv1a(r.raw.data(), r.raw.size() * sizeof(double))) << " values "
                << r.raw.size() << " read "
                << hex(fnv1a(r.read.data(), r.read.size() * sizeof(double))) << "\n";
        if (run - first < raw_runs) {
            const std::uint64_t n = r.raw.size();
            raw.write(reinterpret_cast<const char*>(&n), sizeof n);
            raw.write(reinterpret_cast<const char*>(r.raw.data()),
                      static_cast<std::streamsize>(n * sizeof(double)));
        }
    }
    return digests && raw ? 0 : 1;
}

std::vector<std::string> lines_of(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return lines_of_text(text.str());
}

std::string field(const std::string& line, int index) {
    std::istringstream in(line);
    std::string word;
    for (int i = 0; i <= index; ++i) {
        in >> word;
    }
    return word;
}

int compare(const std::string& a, const std::string& b) {
    const auto lines_a = lines_of(a + "/digests.txt");
    const auto lines_b = lines_of(b + "/digests.txt");
    if (lines_a.empty() || lines_a.size() != lines_b.size()) {
        std::cout << "runs differ in number: " << lines_a.size() << " and " << lines_b.size()
                  << "\n";
        return 1;
    }
    std::size_t printed_differ = 0;
    std::size_t raw_differ = 0;
    std::size_t read_differ = 0;
    for (std::size_t i = 0; i < lines_a.size(); ++i) {
        if (field(lines_a[i], 2) != field(lines_b[i], 2)) {
            ++printed_differ;
            std::cout << "printed text differs: run " << field(lines_a[i], 0) << "\n";
        }
        raw_differ += field(lines_a[i], 4) != field(lines_b[i], 4) ? 1 : 0;
        read_differ += field(lines_a[i], 8) != field(lines_b[i], 8) ? 1 : 0;
    }
    // Raw doubles, one by one, over the runs both files hold.
    std::ifstream raw_a(a + "/raw.bin", std::ios::binary);
    std::ifstream raw_b(b + "/raw.bin", std::ios::binary);
    std::uint64_t runs = 0;
    std::uint64_t values = 0;
    std::uint64_t values_differ = 0;
    std::uint64_t beyond_last_bit = 0;
    std::uint64_t runs_cut_short = 0;
    for (std::uint64_t na = 0, nb = 0;
         raw_a.read(reinterpret_cast<char*>(&na), 8) && raw_b.read(reinterpret_cast<char*>(&nb), 8);
         ++runs) {
        std::vector<double> va(na);
        std::vector<double> vb(nb);
        raw_a.read(reinterpret_cast<char*>(va.data()), static_cast<std::streamsize>(na * 8));
        raw_b.read(reinterpret_cast<char*>(vb.data()), static_cast<std::streamsize>(nb * 8));
        if (na != nb) {
            ++runs_cut_short;  // a run that ended differently: no value-by-value comparison
            continue;
        }
        for (std::uint64_t i = 0; i < na; ++i) {
            const auto x = std::bit_cast<std::int64_t>(va[i]);
            const auto y = std::bit_cast<std::int64_t>(vb[i]);
            if (x != y) {
                ++values_differ;
                beyond_last_bit += (x - y > 1 || y - x > 1) ? 1 : 0;
            }
        }
        values += na;
    }
    std::cout << "runs compared: " << lines_a.size() << "\n"
              << "runs whose printed text or output rows differ: " << printed_differ << "\n"
              << "runs whose numbers as read from the text differ: " << read_differ << "\n"
              << "runs whose raw doubles differ: " << raw_differ << "\n"
              << "raw doubles compared (first " << runs << " runs): " << values
              << ", differing: " << values_differ
              << " (by more than one unit in the last place: " << beyond_last_bit << ")\n";
    return printed_differ == 0 && read_differ == 0 ? 0 : 1;
}

}  // namespace

}  // namespace corvadel

int main(int argc, char** argv) {
    using namespace corvadel;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 4 && args[0] == "run") {
        return run_many(std::stoull(args[1]), std::stoull(args[2]), args[3],
                        args.size() >= 5 ? std::stoull(args[4]) : 1000);
    }
    if (args.size() == 2 && args[0] == "text") {
        auto state = std::make_unique<run_state>();
        const run_digest r = run_once(std::stoull(args[1]), *state);
        std::fwrite(r.printed.data(), 1, r.printed.size(), stdout);
        return 0;
    }
    if (args.size() == 3 && args[0] == "compare") {
        return compare(args[1], args[2]);
    }
    std::cerr << "usage: platform_compare run FIRST COUNT OUT_DIR [RAW_RUNS] | text RUN | "
                 "compare DIR_A DIR_B\n";
    return 2;
}
