/*
 * Turns the command line into a run: usage errors go to standard error with the synopsis and exit
 * status 2, help and version print and exit 0, or 1 when stdout cannot be flushed, and any other
 * command line is checked for clashing names and then run.
 */
#include <cstdio>

#include "app/options.hpp"
#include "app/run.hpp"

int main(int argc, char** argv) {
    const corvadel::parsed_options parsed = corvadel::parse_options(argc, argv);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "corvadel: %s\n%s", parsed.error.c_str(), corvadel::usage_synopsis);
        return 2;
    }
    if (parsed.given.help || parsed.given.version) {
        const std::string text =
            parsed.given.help ? corvadel::help_text() : corvadel::version_text();
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const std::string clash = corvadel::command_line_names_clash(parsed.given);
    if (!clash.empty()) {
        std::fprintf(stderr, "corvadel: %s\n%s", clash.c_str(), corvadel::usage_synopsis);
        return 2;
    }
    // Lives for the whole process rather than on main's stack.
    static corvadel::run_state state;
    return corvadel::run_corvadel(state, parsed.given);
}
