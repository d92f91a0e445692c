// The free breakpoint fit (--fit free, --envelope, --max-slope) as a user runs it: on the
// shipped examples, on a noisy measured-looking table, with a count and the damage check;
// and what the command line refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/end_to_end.hpp"

namespace corvadel {

namespace {

// A noisy measured-looking table: 2.5 Hz spacing from 10 to 2,000 Hz, each value the
// scatter of a 30-average estimate (a chi-square of 60 degrees of freedom over 60) of a
// flat 0.01 with resonances at 180 and 720 Hz.
std::string noisy_table_text(std::uint32_t seed) {
    // A fixed seed makes the table the same on every run, so the breakpoints, rms values and
    // warnings that the scenarios below expect come from exactly this draw sequence (seed 11).
    std::mt19937 random(seed);
    // A gamma distribution of shape 30 and scale 1/30 is a chi-square of 60 degrees of freedom
    // divided by 60. It has mean 1 and variance 1/30, so each row scatters around its true level
    // the way a 30-average estimate would.
    std::gamma_distribution<double> estimate(30.0, 1.0 / 30.0);
    std::string text;
    // The steps of 2.5 are exact in binary, so the sum does not drift: the loop gives 797 rows
    // from 10.0 to 2000.0, and the last row is 2000 exactly.
    for (double f = 10.0; f <= 2000.0; f += 2.5) {
        double level = 0.01;
        // Each resonance multiplies the flat level. At f equal to f0, r is 1 and r - 1/r is 0, so
        // the factor is the full gain: 20 at 180 Hz and 10 at 720 Hz. Far from f0 the factor falls
        // towards 1, and a larger q makes the peak narrower.
        for (const auto& [f0, q, gain] : {std::tuple{180.0, 8.0, 20.0}, {720.0, 12.0, 10.0}}) {
            const double r = f / f0;
            // Worked example: at 180 Hz the 720 Hz term has r = 0.25, and r - 1/r = -3.75. The
            // denominator is 1 + 144 * 14.0625 = 2026, so that factor is 1 + 9/2026, about 1.0044.
            // The level before scatter is about 0.01 * 20 * 1.0044 = 0.2009.
            level *= 1.0 + (gain - 1.0) / (1.0 + q * q * (r - 1.0 / r) * (r - 1.0 / r));
        }
        char line[64];
        // One draw is taken per row, in frequency order, so changing the grid or the resonances
        // shifts every later value. %.1f prints the 2.5 Hz grid exactly.
        std::snprintf(line, sizeof line, "%.1f\t%.6e\n", f, level * estimate(random));
        text += line;
    }
    return text;
}

// Hz is whole because the breakpoint file writes whole frequencies, as in the expected file
// contents below.
struct file_point {
    int hz;
    double psd;
};

// Reads whitespace-separated frequency and PSD pairs until extraction fails. Empty text gives no
// points, which the caller's size check then rejects.
std::vector<file_point> read_breakpoint_file(const std::string& text) {
    std::istringstream in(text);
    std::vector<file_point> points;
    file_point p{};
    while (in >> p.hz >> p.psd) {
        points.push_back(p);
    }
    return points;
}

// The breakpoint file of the noisy table at 3 dB over a 1/6-octave envelope: at most 30
// points from 10 to 2,000 Hz, the log-log line through them on or above the raw result
// (the report's equivalent PSD, r.json) at every Hz; with a slope limit of 24 dB/octave,
// no segment steeper.
void check_noisy_profile(const std::string& text, const std::filesystem::path& folder,
                         bool limited) {
    // The program writes the breakpoint file as text; its points become the segments checked
    // below.
    const std::vector<file_point> points = read_breakpoint_file(text);
    // ASSERT rather than EXPECT stops the check here, because front(), back() and the segment loop
    // need at least two points.
    ASSERT_GE(points.size(), 2u);
    EXPECT_LE(points.size(), 30u);
    // r.json is written by --report into the same run folder that check_scenarios passes in.
    std::ifstream in(folder / "r.json", std::ios::binary);
    const nlohmann::json report = nlohmann::json::parse(in);
    // The vector is indexed by whole Hz from 0 to 2000. Frequencies the report leaves out stay 0,
    // so any line passes there.
    std::vector<double> psd_eq(2001, 0.0);
    // Each entry of the report's equivalent PSD is a pair of [Hz, value].
    for (const auto& pair : report["result"]["psd_eq"]) {
        psd_eq[pair[0].get<int>()] = pair[1].get<double>();
    }
    EXPECT_EQ(points.front().hz, 10);
    EXPECT_EQ(points.back().hz, 2000);
    for (std::size_t p = 1; p < points.size(); ++p) {
        const file_point& a = points[p - 1];
        const file_point& b = points[p];
        // The slope in dB/octave is 10 log10 of the PSD ratio divided by the number of octaves.
        // For example, 139 to 178 Hz in the unlimited run prints +31.94.
        const double slope = 10.0 * std::log10(b.psd / a.psd) / std::log2(1.0 * b.hz / a.hz);
        if (limited) {
            // Streaming b.hz names the segment whose slope fails.
            EXPECT_LE(std::fabs(slope), 24.0) << b.hz;
        }
        for (int k = a.hz; k <= b.hz; ++k) {
            // This is the straight line on log-log axes: a.psd times (k/a.hz) raised to the
            // exponent ln(b.psd/a.psd) / ln(b.hz/a.hz). It equals a.psd at a.hz and b.psd at b.hz,
            // so each shared breakpoint is checked by both of its segments.
            const double line = a.psd * std::pow(1.0 * k / a.hz, std::log(b.psd / a.psd) /
                                                                     std::log(1.0 * b.hz / a.hz));
            // The relative slack of 1e-12 allows for rounding in pow and log. Apart from that
            // slack, the profile must never dip below the raw result.
            EXPECT_GE(line, psd_eq[k] * (1.0 - 1e-12)) << k;
        }
    }
    // The report must name the free fit, and its envelope must cover the same frequencies as the
    // equivalent PSD.
    EXPECT_EQ(report["breakpoints"]["fit"], "free");
    EXPECT_EQ(report["breakpoints"]["envelope"].size(), report["result"]["psd_eq"].size());
}

}  // namespace

// On the shipped examples the free fit needs 4 breakpoints at 0.5 dB, where the on-curve
// rule needs 6 (and --fit on-curve is the fit without --fit, to the byte). On a noisy
// table a 1/6-octave envelope at 3 dB bridges the scatter: its resonances' flanks are
// steeper than 24 dB/octave and say so, unless --max-slope 24 lifts the profile, which
// the transcript then states where. With --max-breakpoints 3 and the damage check, the
// profile's damage is printed beside the result's.
TEST(end_to_end_test, free_breakpoints) {
    // Every scenario runs in this one folder, and lay_out_examples puts the shipped examples there
    // first.
    temp_folder dir;
    const std::string examples = lay_out_examples(dir);
    const std::string equivalent = source_file("tests/data/mission_equivalent.txt");
    const std::string examples_out = output_part("out.txt", "    13.2");
    // The on-curve heading and table are shared by the row without --fit and the row with --fit
    // on-curve, which must match byte for byte.
    const std::string six_points = "\n breakpoints (tolerance 0.5 dB): 6 \n" + examples_six_points;
    const std::string& six_lines = examples_six_lines;
    // A single table with ratio 1 is its own equivalent, so its rms of 5.921 is also the output's
    // PSDeq rms.
    const std::string noisy = list_opened("list.txt") + file_opened("noisy.psd", "     1") +
                              rms_line("   5.921") + output_part("out.psd", "   5.921");
    const std::vector<std::pair<std::string, std::string>> noisy_files = {
        {"noisy.psd", noisy_table_text(11)}, {"list.txt", "noisy.psd 1\n"}};
    // These are the options both noisy rows share. Each copy below appends its own options and
    // then the list and output names.
    const std::vector<std::string> noisy_args = {"--breakpoints", "bp.txt", "--fit",       "free",
                                                 "--envelope",    "1/6",    "--tolerance", "3",
                                                 "--report",      "r.json"};
    std::vector<std::string> limited_args = noisy_args;
    // --max-slope 24 goes before the positional list and output names, like every other option in
    // these rows.
    limited_args.insert(limited_args.end(), {"--max-slope", "24", "list.txt", "out.psd"});
    std::vector<std::string> unlimited_args = noisy_args;
    unlimited_args.insert(unlimited_args.end(), {"list.txt", "out.psd"});
    const std::vector<scenario> scenarios = {
        also_as_process(
            {"the examples at 0.5 dB: four free breakpoints",
             {},
             "",
             examples + examples_out +
                 "\n breakpoints (free fit, tolerance 0.5 dB): 4 \n"
                 "     Hz          PSD   dB/octave \n"
                 "     20    0.0230652           - \n"
                 "     50     0.140119       +5.93 \n"
                 "    800      0.13995       +0.00 \n"
                 "   2000    0.0227871       -5.96 \n"
                 " largest excess over the equivalent PSD: 0.035 dB \n"
                 " breakpoint rms=   13.23, +0.2 % over PSDeq rms \n" +
                 press_any_key,
             0,
             equivalent,
             {"--breakpoints", "bp.txt", "--fit", "free", "mission.lst", "out.txt"},
             {{"bp.txt", "20\t0.0230652\n50\t0.140119\n800\t0.13995\n2000\t0.0227871\n"}}}),
        {"the examples without --fit: six breakpoints on the curve",
         {},
         "",
         examples + examples_out + six_points + press_any_key,
         0,
         equivalent,
         {"--breakpoints", "bp.txt", "mission.lst", "out.txt"},
         {{"bp.txt", six_lines}}},
        also_as_process({"the examples with --fit on-curve: the same six",
                         {},
                         "",
                         examples + examples_out + six_points + press_any_key,
                         0,
                         equivalent,
                         {"--breakpoints", "bp.txt", "--fit", "on-curve", "mission.lst", "out.txt"},
                         {{"bp.txt", six_lines}}}),
        also_as_process(
            {"the noisy table over a 1/6-octave envelope at 3 dB: steep flanks, and warnings",
             noisy_files,
             "",
             noisy +
                 "\n breakpoints (free fit, tolerance 3 dB, envelope 1/6 octave): 9 \n"
                 "     Hz          PSD   dB/octave \n"
                 "     10    0.0133992           - \n"
                 "     63    0.0130081       -0.05 \n"
                 "    139    0.0322551       +3.45 \n"
                 "    178      0.44499      +31.94 \n"
                 "    251     0.021035      -26.73 \n"
                 "    554     0.019533       -0.28 \n"
                 "    723     0.209099      +26.80 \n"
                 "    926    0.0180053      -29.83 \n"
                 "   2000    0.0180053       +0.00 \n"
                 " largest excess over the enveloped PSD: 2.684 dB \n"
                 " largest excess over the equivalent PSD: 6.824 dB \n"
                 " breakpoint rms=   8.542, +44.3 % over PSDeq rms \n"
                 "\n warning: breakpoints 139 to 178 Hz: slope +31.94 dB/octave, steeper than 24 "
                 "dB/octave \n"
                 "\n warning: breakpoints 178 to 251 Hz: slope -26.73 dB/octave, steeper than 24 "
                 "dB/octave \n"
                 "\n warning: breakpoints 554 to 723 Hz: slope +26.80 dB/octave, steeper than 24 "
                 "dB/octave \n"
                 "\n warning: breakpoints 723 to 926 Hz: slope -29.83 dB/octave, steeper than 24 "
                 "dB/octave \n" +
                 press_any_key,
             3,
             std::nullopt,
             unlimited_args,
             {},
             run_as::core_and_program,
             {{"bp.txt",
               [](const std::string& text, const std::filesystem::path& folder) {
                   // No slope check is made here, because this run keeps its flanks steeper than
                   // 24 dB/octave and warns about them instead.
                   check_noisy_profile(text, folder, false);
               }}}}),
        also_as_process(
            {"the noisy table with --max-slope 24: no segment steeper, the lifts stated",
             noisy_files,
             "",
             noisy +
                 "\n breakpoints (free fit, tolerance 3 dB, envelope 1/6 octave, slope limit 24 "
                 "dB/octave): 8 \n"
                 "     Hz          PSD   dB/octave \n"
                 "     10    0.0125892           - \n"
                 "    108    0.0145634       +0.18 \n"
                 "    179     0.370313      +19.28 \n"
                 "    285    0.0181592      -19.52 \n"
                 "    483    0.0150559       -1.07 \n"
                 "    730     0.171177      +17.72 \n"
                 "    981    0.0162654      -23.97 \n"
                 "   2000    0.0175766       +0.33 \n"
                 " largest excess over the enveloped PSD: 5.194 dB \n"
                 " largest excess over the equivalent PSD: 7.423 dB \n"
                 " slope limit: beyond the tolerance from 130 to 158 Hz, 208 to 209 Hz, 212 to 216 "
                 "Hz, 221 to 234 Hz, 237 to 250 Hz, 568 to 575 Hz, 590 to 620 Hz, 828 to 839 Hz, "
                 "841 to 846 Hz, 853 to 856 Hz, 859 to 864 Hz; largest excess 5.194 dB \n"
                 " breakpoint rms=   8.636, +45.9 % over PSDeq rms \n" +
                 press_any_key,
             0,
             std::nullopt,
             limited_args,
             {},
             run_as::core_and_program,
             {{"bp.txt",
               [](const std::string& text, const std::filesystem::path& folder) {
                   // With the limit applied, every segment must stay within 24 dB/octave on top of
                   // the envelope check.
                   check_noisy_profile(text, folder, true);
               }}}}),
        {"the examples with at most 3 and the damage check: the profile's damage beside",
         {},
         "",
         examples + examples_out +
             "\n breakpoints (free fit, tolerance 4.71 dB, the smallest for at most 3): 3 \n"
             "     Hz          PSD   dB/octave \n"
             "     20       0.0681           - \n"
             "    202      0.41323       +2.35 \n"
             "   2000    0.0671689       -2.39 \n"
             " largest excess over the equivalent PSD: 4.702 dB \n"
             " breakpoint rms=   17.07, +29.3 % over PSDeq rms \n"
             "\n damage ratio equivalent / mission (Q = 10, b = 4): least 1 at 163 Hz, greatest "
             "1.001 at 20 Hz \n"
             "\n damage ratio breakpoints / mission (Q = 10, b = 4): least 1.205 at 51 Hz, "
             "greatest 7.403 at 202 Hz \n" +
             press_any_key,
         0,
         equivalent,
         {"--breakpoints", "bp.txt", "--fit", "free", "--max-breakpoints", "3", "--damage", "d.txt",
          "mission.lst", "out.txt"},
         {{"bp.txt", "20\t0.0681\n202\t0.41323\n2000\t0.0671689\n"}},
         run_as::core,
         {{"d.txt", [](const std::string& text,
                       const std::filesystem::path&) { EXPECT_FALSE(text.empty()); }}}},
    };
    // check_scenarios runs each row in-process, and as a process where also_as_process or
    // core_and_program asks for it.
    check_scenarios(dir, scenarios);
}

// What the command line refuses about the free fit: a line on standard error, status 2.
TEST(end_to_end_test, free_fit_usage_errors) {
    // The folder stays empty, since every row is refused at the command line before any file is
    // read.
    temp_folder dir;
    // Each row pairs the arguments with the start of the message expected on standard error.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
        {{"--fit", "free"}, "corvadel: --fit needs --breakpoints FILE\n"},
        {{"--breakpoints", "b", "--envelope", "1/6"}, "corvadel: --envelope needs --fit free\n"},
        {{"--breakpoints", "b", "--fit", "on-curve", "--max-slope", "24"},
         "corvadel: --max-slope needs --fit free\n"},
        {{"--breakpoints", "b", "--fit", "loose"},
         "corvadel: --fit takes 'on-curve' or 'free', not 'loose'\n"},
        {{"--breakpoints", "b", "--fit", "free", "--envelope", "1/5"},
         "corvadel: --envelope takes 1/3, 1/6, 1/12, 1/24 or a number of octaves greater than 0 "
         "and at most 4, not '1/5'\n"},
        {{"--breakpoints", "b", "--fit", "free", "--max-slope", "0.5"},
         "corvadel: the slope limit must be a number of dB/octave from 1 to 100, not '0.5'\n"},
    };
    // SCOPED_TRACE makes a failure name the message of the row it came from.
    for (const auto& [args, message] : rows) {
        SCOPED_TRACE(message);
        // Each run gets empty standard input and no files, and only the arguments differ between
        // rows.
        const program_run run = run_program(dir.path(), "", {}, args);
        EXPECT_EQ(run.status, 2);
        // rfind with position 0 returns 0 only when the errors begin with the expected message, so
        // any text after it does not fail the check.
        EXPECT_EQ(run.errors.rfind(as_written(message), 0), 0u) << run.errors;
    }
}

}  // namespace corvadel
