// The console program's dialogue: the banner, the prompts, the run, the final key wait.
#pragma once

#include <string>

#include "app/options.hpp"
#include "core/run_core.hpp"

namespace corvadel {

// The dialogue from the banner to the run's last message, sent to say: the prompts'
// answers are the given names, else tokens read from typed. No key wait; standard output
// is flushed before each prompt.
run_result run_dialogue(run_state& state, const options& given, byte_source& typed,
                        const transcript_sink& say);

// Where two names of the command line (the list, the output, the files beside it) lead to
// one file, a usage error naming the two, one line without its end; else empty. Nothing is
// read or written.
std::string command_line_names_clash(const options& given);

// Reads the prompts' answers from standard input, unless given names answer them, writes
// the transcript to standard output, and returns the process's exit status: 0 for a run
// that writes its result, 1 for every failure (the failure's message has been printed by
// then), 3 for one that wrote its result after a warning. The run ends with a key wait
// only where its transcript is read at a terminal or console (platform::end_wait_of_run);
// with both names given the run is unattended: no key wait.
int run_corvadel(run_state& state, const options& given);

}  // namespace corvadel
