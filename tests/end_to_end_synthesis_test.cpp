// --synthesis fds: the result synthesised from the mission's fatigue damage spectrum, its
// account in the transcript, the damage summaries at Q = 5, 25 and 50, and the warning of a
// synthesis that does not converge.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/end_to_end.hpp"

namespace corvadel {

namespace {

std::string synthesis_line(const std::string& q_b, const std::string& rms,
                           const std::string& pointwise_rms, const std::string& rest) {
    return "\n FDS synthesis (" + q_b + "): rms=" + rms + ", pointwise rms=" + pointwise_rms +
           " \n damage within " + rest + " \n";
}

std::string summaries(const std::string& b, const std::vector<std::string>& extremes) {
    std::string text;
    const char* const qs[] = {"5", "25", "50"};
    for (std::size_t k = 0; k < extremes.size(); ++k) {
        text += "\n damage ratio synthesized / mission (Q = " + std::string(qs[k]) + ", b = " + b +
                "): " + extremes[k] + " \n";
    }
    return text;
}

}  // namespace

// One flat table with ratio 1 is its own damage-equivalent PSD: the pointwise result, already
// exact, is kept as it is (2 evaluations: the narrow-band guess, then it), and the ratios at
// every Q are exactly 1. The judged band of 10 .. 20 Hz at Q = 10 leaves out the first and
// last half-power bandwidths: 12 .. 18 Hz. The examples are nearly damage-equivalent too
// (the tables' shapes are close): the output is the pointwise one, byte for byte.
TEST(end_to_end_test, fds_synthesis) {
    temp_folder dir;
    const std::string examples = lay_out_examples(dir);
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("one.txt", "a.psd 1\n");
    const std::string one =
        list_opened("one.txt") + file_opened("a.psd", "     1") + rms_line("   3.317");
    const std::string all_one = "least 1 at 10 Hz, greatest 1 at 10 Hz";
    const std::vector<scenario> scenarios = {
        also_as_process(
            {"one flat table: itself",
             {},
             "",
             one +
                 output_part("out.txt", "   3.317",
                             synthesis_line("Q = 10, b = 4", "   3.317", "   3.317",
                                            "0 % of the mission's from 12 to 18 Hz (largest at "
                                            "12 Hz), 2 damage evaluations")) +
                 summaries("4", {all_one, all_one, all_one}) + press_any_key,
             0,
             rows(10, 20, "        1"),
             {"--synthesis", "fds", "one.txt", "out.txt"}}),
        {"one flat table at b = 8 with the damage check: a ratio of 1 there too",
         {},
         "",
         one +
             output_part("out.txt", "   3.317",
                         "\n fatigue exponent b = 8: psd_eq = (sum of ratio x PSD^(b/2))^(2/b) \n" +
                             synthesis_line("Q = 10, b = 8", "   3.317", "   3.317",
                                            "0 % of the mission's from 12 to 18 Hz (largest at "
                                            "12 Hz), 2 damage evaluations")) +
             summaries("8", {all_one, all_one, all_one}) +
             "\n damage ratio equivalent / mission (Q = 10, b = 8): " + all_one + " \n" +
             press_any_key,
         0,
         rows(10, 20, "        1"),
         {"-b", "8", "--synthesis=fds", "--damage", "damage.txt", "one.txt", "out.txt"}},
        {"the examples at Q = 25, without --damage",
         {},
         "",
         examples +
             output_part("out.txt", "    13.2",
                         synthesis_line("Q = 25, b = 4", "    13.2", "    13.2",
                                        "0.0449 % of the mission's from 21 to 1923 Hz (largest "
                                        "at 21 Hz), 2 damage evaluations")) +
             summaries("4", {"least 1 at 163 Hz, greatest 1.001 at 20 Hz",
                             "least 1 at 162 Hz, greatest 1.001 at 20 Hz",
                             "least 1 at 162 Hz, greatest 1 at 20 Hz"}) +
             press_any_key,
         0,
         source_file("tests/data/mission_equivalent.txt"),
         {"--synthesis", "fds", "--q", "25", "mission.lst", "out.txt"}},
        {"pointwise named: the default, unchanged",
         {},
         "",
         one + output_part("out.txt", "   3.317") + press_any_key,
         0,
         rows(10, 20, "        1"),
         {"--synthesis", "pointwise", "one.txt", "out.txt"}},
    };
    check_scenarios(dir, scenarios);
}

// Three tables with narrow peaks at 185, 200 and 215 Hz on a common floor, at b = 10 and
// Q = 8: the synthesis finds no PSD that does the mission's damage within 1 % between the
// peaks (at 180, 200 and 220 Hz and Q = 5 it does, with steep peaks between notches). It
// says where and by how much, the run ends with status 3, and the result is still written.
// The figures come out of up to 120 damage evaluations, so only their form is held here.
TEST(end_to_end_test, fds_synthesis_that_does_not_converge_warns) {
    temp_folder dir;
    for (const int centre : {185, 200, 215}) {
        dir.write("p" + std::to_string(centre) + ".psd",
                  "20 0.01\n" + std::to_string(centre - 1) + " 0.01\n" + std::to_string(centre) +
                      " 0.9\n" + std::to_string(centre + 1) + " 0.01\n2000 0.01\n");
    }
    dir.write("peaky.lst", "p185.psd 0.3333\np200.psd 0.3333\np215.psd 0.3334\n");
    const program_run run = run_program(
        dir.path(), "", {}, {"-b", "10", "--q", "8", "--synthesis", "fds", "peaky.lst", "out.txt"});
    EXPECT_EQ(run.status, 3);
    const std::string warning = "\n warning: the FDS synthesis did not converge in ";
    const std::size_t at = run.transcript.find(warning);
    ASSERT_NE(at, std::string::npos) << run.transcript;
    const std::string rest = run.transcript.substr(at + warning.size());
    int evaluations = 0;
    int first = 0;
    int last = 0;
    double deviation = 0.0;
    int where = 0;
    int end = 0;
    ASSERT_EQ(std::sscanf(rest.c_str(),
                          "%d damage evaluations: its damage differs from the mission's by more "
                          "than 1 %% from %d to %d Hz, by up to %lf %% at %d Hz \n%n",
                          &evaluations, &first, &last, &deviation, &where, &end),
              5)
        << rest;
    EXPECT_TRUE(evaluations > 0 && evaluations <= 120) << rest;
    EXPECT_GT(end, 0) << rest;
    EXPECT_TRUE(first >= 50 && first < 200 && last > 200 && last < 400) << rest;
    EXPECT_TRUE(where >= first && where <= last) << rest;
    EXPECT_GT(deviation, 1.0) << rest;
    EXPECT_NE(run.transcript.find("\n FDS synthesis (Q = 8, b = 10): rms="), std::string::npos);
    // A row for every Hz from 20 to 2,000, each a frequency and a positive value. Their
    // widths are not held: a value below 0.001 takes ten characters, and where the result
    // has one depends on the platform's last bits (the synthesis is not bit for bit the
    // same across math libraries).
    const std::string out = dir.read("out.txt");
    int rows = 0;
    for (std::size_t at_row = 0; at_row < out.size();) {
        const std::size_t end_of_row = out.find('\n', at_row);
        ASSERT_NE(end_of_row, std::string::npos) << "a row without its line end";
        double frequency = 0.0;
        double value = 0.0;
        ASSERT_EQ(std::sscanf(out.substr(at_row, end_of_row - at_row).c_str(), "%lf %lf",
                              &frequency, &value),
                  2);
        EXPECT_EQ(frequency, 20.0 + rows);
        EXPECT_GT(value, 0.0) << frequency << " Hz";
        ++rows;
        at_row = end_of_row + 1;
    }
    EXPECT_EQ(rows, 1981);
}

}  // namespace corvadel
