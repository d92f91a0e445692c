// The whole dialogue of one run, from the banner to the final key press.
#pragma once

// Reads the prompts' answers from standard input, writes the transcript to standard
// output, and returns the process's exit status: 0 for a run that reaches the final key
// press, 1 for every failure (the failure's message has been printed by then).
int run_corvadel();
