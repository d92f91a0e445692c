// Figures the transcript and the report both show, worked out once: the breakpoint
// profile's rms excess where there is no result to exceed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/end_to_end.hpp"

namespace corvadel {

// Ratios that add up to 0 give an equivalent PSD of 0 everywhere: an empty output, no
// breakpoints, and a profile rms of 0 that exceeds nothing (+0.0 %, as the report says).
TEST(end_to_end_test, a_profile_over_no_result_exceeds_it_by_nothing) {
    temp_folder dir;
    lay_out_examples(dir);
    const std::vector<scenario> scenarios = {
        also_as_process(
            {"ratios that add up to 0, with --breakpoints",
             {{"zero.lst", "navmat_p9492.psd 0\nqualification.psd 0\n"}},
             "",
             list_opened("zero.lst") + file_opened("navmat_p9492.psd", "     0") +
                 rms_line("   6.059") + file_opened("qualification.psd", "     0") +
                 rms_line("   14.14") +
                 output_part("out.txt", "       0",
                             ratio_note("0") + "\n warning: every time ratio is 0: no table adds "
                                               "anything to the equivalent PSD \n") +
                 "\n breakpoints (tolerance 0.5 dB): 0 \n"
                 "     Hz          PSD   dB/octave \n"
                 " largest excess over the equivalent PSD: 0.000 dB \n"
                 " breakpoint rms=       0, +0.0 % over PSDeq rms \n" +
                 press_any_key,
             3,
             "",
             {"--breakpoints", "spec.psd", "zero.lst", "out.txt"},
             {{"spec.psd", ""}}}),
    };
    check_scenarios(dir, scenarios);
}

}  // namespace corvadel
