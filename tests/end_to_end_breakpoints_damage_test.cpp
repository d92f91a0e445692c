// --breakpoints and --damage on the examples and on small tables whose results are
// worked out by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/end_to_end.hpp"

namespace corvadel {

// --breakpoints writes the equivalent PSD as breakpoints and shows them after PSDeq rms.
// On the examples (every value from the tables, b = 4):
//   20 Hz: sqrt(0.25 * 0.01^2 + 0.75 * 0.026^2) = sqrt(0.000532) = 0.02306512, up to 0.0230652;
//   50 Hz: NAVMAT rises as f from 20 to 80 Hz, 0.025: sqrt(0.25 * 0.025^2 + 0.75 * 0.16^2) =
//          0.13912674, up to 0.139127;
//   80 and 350 Hz: sqrt(0.25 * 0.04^2 + 0.75 * 0.16^2) = 0.14;
//   800 Hz: NAVMAT falls as 1/f from 350 Hz, 0.0175: sqrt(0.25 * 0.0175^2 + 0.75 * 0.16^2) =
//          0.13884006, up to 0.138841;
//   2000 Hz: sqrt(0.25 * 0.007^2 + 0.75 * 0.026^2) = 0.02278706, up to 0.0227871;
//   slope 20 to 50 Hz: 10 log10(0.13912674 / 0.02306512) / log2(2.5) = +5.90 dB/octave.
// The two corners of a trapezoid that is not flat on top need all six, at any tolerance
// from the largest excess (0.018 dB) on: at most 3 cannot be had, at most 6 is met.
TEST(end_to_end_test, breakpoint_specifications) {
    temp_folder dir;
    const std::string examples = lay_out_examples(dir);
    dir.write("low.psd", flat_table(20, 300, "0.01"));
    dir.write("high.psd", flat_table(400, 2000, "0.01"));
    dir.write("gap.txt", "low.psd 1\nhigh.psd 1\n");
    const std::string equivalent = source_file("tests/data/mission_equivalent.txt");
    const std::string& six_points = examples_six_points;
    const std::string& six_lines = examples_six_lines;
    const std::string examples_out = output_part("out.txt", "    13.2");
    const std::vector<scenario> scenarios = {
        also_as_process({"the examples at 0.5 dB: six breakpoints",
                         {},
                         "",
                         examples + examples_out + "\n breakpoints (tolerance 0.5 dB): 6 \n" +
                             six_points + press_any_key,
                         0,
                         equivalent,
                         {"--breakpoints", "spec.psd", "mission.lst", "out.txt"},
                         {{"spec.psd", six_lines}}}),
        {"the examples with at most 6: the smallest tolerance that gives them",
         {},
         "",
         examples + examples_out +
             "\n breakpoints (tolerance 0.02 dB, the smallest for at most 6): 6 \n" + six_points +
             press_any_key,
         0,
         equivalent,
         {"--breakpoints", "spec.psd", "--max-breakpoints", "6", "mission.lst", "out.txt"},
         {{"spec.psd", six_lines}}},
        {"the examples with at most 3: the fewest any tolerance gives, and a warning",
         {},
         "",
         examples + examples_out +
             "\n breakpoints (tolerance 0.02 dB, the fewest any tolerance gives): 6 \n" +
             six_points +
             "\n warning: no tolerance gives at most 3 breakpoints: the fewest is 6, at tolerance "
             "0.02 dB \n" +
             press_any_key,
         3,
         equivalent,
         {"mission.lst", "out.txt", "--breakpoints=spec.psd", "--max-breakpoints=3"},
         {{"spec.psd", six_lines}}},
        // 281 + 1601 bins of 0.01: rms sqrt(18.82). The ratios add up to 2: a note, no warning.
        {"a gap between two tables with --band all: two runs of breakpoints, and a warning",
         {},
         "",
         list_opened("gap.txt") + file_opened("low.psd", "     1") + rms_line("   1.676") +
             file_opened("high.psd", "     1") + rms_line("   4.001") +
             output_part("out.txt", "   4.338", ratio_note("2") + band_all(20, 2000)) +
             "\n breakpoints (tolerance 0.5 dB): 4 \n"
             "     Hz          PSD   dB/octave \n"
             "     20         0.01           - \n"
             "    300         0.01       +0.00 \n"
             "        (no value from 301 to 399 Hz) \n"
             "    400         0.01           - \n"
             "   2000         0.01       +0.00 \n"
             " largest excess over the equivalent PSD: 0.000 dB \n"
             " breakpoint rms=   4.338, +0.0 % over PSDeq rms \n"
             "\n warning: the equivalent PSD has no value from 301 to 399 Hz: the breakpoints "
             "stop at 300 Hz and resume at 400 Hz \n" +
             press_any_key,
         3,
         rows(20, 300, "     0.01") + rows(400, 2000, "     0.01"),
         {"--band", "all", "--breakpoints", "spec.psd", "gap.txt", "out.txt"},
         {{"spec.psd", "20\t0.01\n300\t0.01\n400\t0.01\n2000\t0.01\n"}}},
    };
    check_scenarios(dir, scenarios);
}

// --damage compares the damage the equivalent PSD does with the mission's, per natural
// frequency, in the transcript's summary and in its file (held against the report by
// check_scenarios). One flat table with ratio 1 is its own equivalent: a ratio of exactly 1
// everywhere, named at the band's first f0, for any Q and b, and for its breakpoints too.
TEST(end_to_end_test, damage_checks) {
    temp_folder dir;
    const std::string examples = lay_out_examples(dir);
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("wide.psd", flat_table(10, 5000, "1"));
    dir.write("one.txt", "a.psd 1\n");
    dir.write("wide.txt", "wide.psd 1\n");
    const std::string one =
        list_opened("one.txt") + file_opened("a.psd", "     1") + rms_line("   3.317");
    auto ratio_of_one = [](const std::string& tested, const std::string& q_b) {
        return "\n damage ratio " + tested + " / mission (" + q_b +
               "): least 1 at 10 Hz, greatest 1 at 10 Hz \n";
    };
    const std::vector<scenario> scenarios = {
        also_as_process({"the examples: the summary",
                         {},
                         "",
                         examples + output_part("out.txt", "    13.2") +
                             "\n damage ratio equivalent / mission (Q = 10, b = 4): least 1 at "
                             "163 Hz, greatest 1.001 at 20 Hz \n" +
                             press_any_key,
                         0,
                         source_file("tests/data/mission_equivalent.txt"),
                         {"--damage", "damage.txt", "mission.lst", "out.txt"}}),
        {"one flat table, ratio 1: a ratio of 1",
         {},
         "",
         one + output_part("out.txt", "   3.317") + ratio_of_one("equivalent", "Q = 10, b = 4") +
             press_any_key,
         0,
         rows(10, 20, "        1"),
         {"--damage", "damage.txt", "one.txt", "out.txt"}},
        {"the same with b = 8, Q = 25 and breakpoints: two ratios of 1",
         {},
         "",
         one +
             output_part(
                 "out.txt", "   3.317",
                 "\n fatigue exponent b = 8: psd_eq = (sum of ratio x PSD^(b/2))^(2/b) \n") +
             "\n breakpoints (tolerance 0.5 dB): 2 \n"
             "     Hz          PSD   dB/octave \n"
             "     10            1           - \n"
             "     20            1       +0.00 \n"
             " largest excess over the equivalent PSD: 0.000 dB \n"
             " breakpoint rms=   3.317, +0.0 % over PSDeq rms \n" +
             ratio_of_one("equivalent", "Q = 25, b = 8") +
             ratio_of_one("breakpoints", "Q = 25, b = 8") + press_any_key,
         0,
         rows(10, 20, "        1"),
         {"-b", "8", "--q", "25", "--damage", "damage.txt", "--breakpoints", "spec.psd", "one.txt",
          "out.txt"},
         {{"spec.psd", "10\t1\n20\t1\n"}}},
        // 3,000 of the table's 4,991 bins lie above 2,000 Hz: 60.11 %.
        {"a table beyond 2,000 Hz: the share of the mission left out",
         {},
         "",
         list_opened("wide.txt") + file_opened("wide.psd", "     1") + rms_line("   70.65") +
             output_part("out.txt", "   44.62", beyond("wide.psd", 10, 2000)) +
             "\n damage ratio equivalent / mission (Q = 10, b = 4): least 0.2821 at 2000 Hz, "
             "greatest 0.9999 at 11 Hz \n"
             " outside 10 to 2000 Hz: 60.11 % of the mission's mean square, not in the test \n"
             // The test, the table within the band, does 28.21 % of the damage at 2,000 Hz.
             " outside 10 to 2000 Hz: 71.79 % of the mission's damage at 2000 Hz, where that "
             "share is largest \n" +
             press_any_key,
         3,
         rows(10, 2000, "        1"),
         {"--damage", "damage.txt", "wide.txt", "out.txt"}},
    };
    check_scenarios(dir, scenarios);
}

}  // namespace corvadel
