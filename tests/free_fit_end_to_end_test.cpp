// The free breakpoint fit as a user runs it: the built program on files in a temporary
// folder, names on the command line, the transcript, the files it writes and its status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/run_program.hpp"

namespace corvadel {

namespace {

std::string source_file(const std::string& relative) {
    std::ifstream in(std::filesystem::path(CORVADEL_SOURCE_DIR) / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void lay_out_examples(const temp_folder& dir) {
    for (const char* name : {"navmat_p9492.psd", "qualification.psd", "mission.lst"}) {
        dir.write(name, source_file(std::string("examples/") + name));
    }
}

// The transcript from its breakpoint table on.
std::string from_breakpoints(const std::string& transcript) {
    const std::size_t at = transcript.find(as_written("\n breakpoints ("));
    return at == std::string::npos ? std::string() : transcript.substr(at);
}

// A noisy measured-looking table: 2.5 Hz spacing from 10 to 2,000 Hz, each value the
// scatter of a 30-average estimate (a chi-square of 60 degrees of freedom over 60) of a
// flat 0.01 with resonances at 180 and 720 Hz.
std::string noisy_table_text(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::gamma_distribution<double> estimate(30.0, 1.0 / 30.0);
    std::string text;
    for (double f = 10.0; f <= 2000.0; f += 2.5) {
        double level = 0.01;
        for (const auto& [f0, q, gain] : {std::tuple{180.0, 8.0, 20.0}, {720.0, 12.0, 10.0}}) {
            const double r = f / f0;
            level *= 1.0 + (gain - 1.0) / (1.0 + q * q * (r - 1.0 / r) * (r - 1.0 / r));
        }
        char line[64];
        std::snprintf(line, sizeof line, "%.1f\t%.6e\n", f, level * estimate(random));
        text += line;
    }
    return text;
}

struct file_point {
    int hz;
    double psd;
};

std::vector<file_point> read_breakpoint_file(const std::string& text) {
    std::istringstream in(text);
    std::vector<file_point> points;
    file_point p{};
    while (in >> p.hz >> p.psd) {
        points.push_back(p);
    }
    return points;
}

}  // namespace

// On the shipped examples the free fit needs 4 breakpoints at 0.5 dB, where the on-curve
// rule needs 6; the transcript names the fit, and the file holds the 4 points.
TEST(free_fit_end_to_end_test, examples_need_four_free_breakpoints) {
    temp_folder dir;
    lay_out_examples(dir);
    const program_run run = run_program(
        dir.path(), "", {}, {"--breakpoints", "bp.txt", "--fit", "free", "mission.lst", "out.psd"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(from_breakpoints(run.transcript),
              as_written("\n breakpoints (free fit, tolerance 0.5 dB): 4 \n"
                         "     Hz          PSD   dB/octave \n"
                         "     20    0.0230652           - \n"
                         "     50     0.140119       +5.93 \n"
                         "    800      0.13995       +0.00 \n"
                         "   2000    0.0227871       -5.96 \n"
                         " largest excess over the equivalent PSD: 0.035 dB \n"
                         " breakpoint rms=   13.23, +0.2 % over PSDeq rms \n"
                         "\n Press any key to exit.\n\n"));
    EXPECT_EQ(dir.read("bp.txt"),
              as_written("20\t0.0230652\n50\t0.140119\n800\t0.13995\n2000\t0.0227871\n"));
}

// --fit on-curve is the fit without --fit, to the byte.
TEST(free_fit_end_to_end_test, on_curve_is_the_default) {
    temp_folder dir;
    lay_out_examples(dir);
    const program_run plain =
        run_program(dir.path(), "", {},
                    {"--breakpoints", "a.txt", "--report", "a.json", "mission.lst", "out.psd"});
    const program_run named = run_program(dir.path(), "", {},
                                          {"--breakpoints", "a.txt", "--report", "a.json", "--fit",
                                           "on-curve", "mission.lst", "out.psd"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.transcript, plain.transcript);
    EXPECT_NE(plain.transcript.find("breakpoints (tolerance 0.5 dB): 6"), std::string::npos);
}

// The noisy table with a 1/6-octave envelope at 3 dB: at most 30 breakpoints, the written
// profile on or above the result at every Hz; with a slope limit of 24 dB/octave no
// segment of the file is steeper, and the steep-slope warnings give way.
TEST(free_fit_end_to_end_test, noisy_table_with_envelope_and_slope_limit) {
    temp_folder dir;
    dir.write("noisy.psd", noisy_table_text(11));
    dir.write("list.txt", "noisy.psd 1\n");
    for (const bool limited : {false, true}) {
        SCOPED_TRACE(limited);
        std::vector<std::string> args = {"--breakpoints", "bp.txt", "--fit",       "free",
                                         "--envelope",    "1/6",    "--tolerance", "3",
                                         "--report",      "r.json"};
        if (limited) {
            args.insert(args.end(), {"--max-slope", "24"});
        }
        args.insert(args.end(), {"list.txt", "out.psd"});
        const program_run run = run_program(dir.path(), "", {}, args);
        // Without a limit the resonances' flanks are steeper than 24 dB/octave, and say so.
        EXPECT_EQ(run.status, limited ? 0 : 3) << run.transcript;
        EXPECT_EQ(run.transcript.find("warning") == std::string::npos, limited);
        EXPECT_EQ(run.transcript.find("steeper than 24 dB/octave") == std::string::npos, limited);
        EXPECT_NE(run.transcript.find("breakpoints (free fit, tolerance 3 dB, envelope 1/6 octave"),
                  std::string::npos);
        EXPECT_NE(run.transcript.find("largest excess over the enveloped PSD: "),
                  std::string::npos);
        const std::vector<file_point> points = read_breakpoint_file(dir.read("bp.txt"));
        ASSERT_GE(points.size(), 2u);
        EXPECT_LE(points.size(), 30u);
        const nlohmann::json report = nlohmann::json::parse(dir.read("r.json"));
        std::vector<double> psd_eq(2001, 0.0);
        for (const auto& pair : report["result"]["psd_eq"]) {
            psd_eq[pair[0].get<int>()] = pair[1].get<double>();
        }
        EXPECT_EQ(points.front().hz, 10);
        EXPECT_EQ(points.back().hz, 2000);
        for (std::size_t p = 1; p < points.size(); ++p) {
            const file_point& a = points[p - 1];
            const file_point& b = points[p];
            const double slope = 10.0 * std::log10(b.psd / a.psd) / std::log2(1.0 * b.hz / a.hz);
            if (limited) {
                EXPECT_LE(std::fabs(slope), 24.0) << b.hz;
            }
            for (int k = a.hz; k <= b.hz; ++k) {
                const double line =
                    a.psd *
                    std::pow(1.0 * k / a.hz, std::log(b.psd / a.psd) / std::log(1.0 * b.hz / a.hz));
                EXPECT_GE(line, psd_eq[k] * (1.0 - 1e-12)) << k;
            }
        }
        EXPECT_EQ(report["breakpoints"]["fit"], "free");
        EXPECT_EQ(report["breakpoints"]["envelope"].size(), report["result"]["psd_eq"].size());
    }
}

// What the command line refuses, with status 2.
TEST(free_fit_end_to_end_test, usage_errors) {
    temp_folder dir;
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
        {{"--fit", "free"}, "corvadel: --fit needs --breakpoints FILE\n"},
        {{"--breakpoints", "b", "--envelope", "1/6"}, "corvadel: --envelope needs --fit free\n"},
        {{"--breakpoints", "b", "--fit", "on-curve", "--max-slope", "24"},
         "corvadel: --max-slope needs --fit free\n"},
        {{"--breakpoints", "b", "--fit", "loose"},
         "corvadel: --fit takes 'on-curve' or 'free', not 'loose'\n"},
        {{"--breakpoints", "b", "--fit", "free", "--envelope", "1/5"},
         "corvadel: --envelope takes 1/3, 1/6, 1/12, 1/24 or a number of octaves greater than 0 "
         "and at "
         "most 4, not '1/5'\n"},
        {{"--breakpoints", "b", "--fit", "free", "--max-slope", "0.5"},
         "corvadel: the slope limit must be a number of dB/octave from 1 to 100, not '0.5'\n"},
    };
    for (const auto& [args, message] : rows) {
        const program_run run = run_program(dir.path(), "", {}, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.errors.rfind(as_written(message), 0), 0u) << run.errors;
    }
}

// A count with the damage check: the profile's damage summary beside the result's.
TEST(free_fit_end_to_end_test, count_with_the_damage_check) {
    temp_folder dir;
    lay_out_examples(dir);
    const program_run run =
        run_program(dir.path(), "", {},
                    {"--breakpoints", "bp.txt", "--fit", "free", "--max-breakpoints", "3",
                     "--damage", "d.txt", "mission.lst", "out.psd"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.transcript.find(
                  "breakpoints (free fit, tolerance 4.71 dB, the smallest for at most 3): 3"),
              std::string::npos)
        << run.transcript;
    EXPECT_NE(run.transcript.find(
                  "damage ratio breakpoints / mission (Q = 10, b = 4): least 1.205 at 51 Hz"),
              std::string::npos);
}

}  // namespace corvadel
