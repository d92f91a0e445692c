// The console program's dialogue: the banner, the prompts, the run, the final key wait.
#pragma once

#include "app/options.hpp"
#include "core/run_core.hpp"

namespace corvadel {

// Reads the prompts' answers from standard input, unless given names answer them, writes
// the transcript to standard output, and returns the process's exit status: 0 for a run
// that writes its result, 1 for every failure (the failure's message has been printed by
// then). With both names given the run is unattended: no key wait.
int run_corvadel(run_state& state, const options& given);

}  // namespace corvadel
