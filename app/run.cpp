/*
 * Runs one whole console session. The banner and both prompts share one text_input, so text typed
 * ahead is kept for the next prompt, and the output prompt is answered only when run_core asks for
 * it. Afterwards run_corvadel picks the key wait, flushes the transcript, waits, and only then
 * reports a lost transcript. When that happens it prints a message to stderr, rewrites a report
 * already written so that it carries exit status 1, and returns 1.
 */
#include "app/run.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "app/console.hpp"
#include "app/console_files.hpp"
#include "app/page_date.hpp"
#include "app/platform.hpp"
#include "core/file_names.hpp"
#include "core/report.hpp"
#include "core/table_prefetch.hpp"
#include "core/version.hpp"
#include "io/number_format.hpp"
#include "io/prompt_token.hpp"
#include "io/text_input.hpp"

namespace corvadel {

namespace {

void print_banner(const transcript_sink& say) {
    say(concat({"\n\n ", program_name, "  ver ", program_version, " \n May 20, 2008\n"}));
    say(" by the corvadel developers, corvadel-dev@example.org \n");
    say("\n This program calculates an equivalent PSD from a series of \n individual PSD "
        "functions. \n");
    say("\n An input file is required with the following format: \n");
    say("\n psd_filename_1\ttime_ratio_1 ");
    say("\n psd_filename_2\ttime_ratio_2 ");
    say("\n psd_filename_n\ttime_ratio_n \n");
    say("\n The time ratio is the individual psd time divided by the \n desired equivalent "
        "time. \n");
    say("\n\n Enter the input filename \n");
}

// The answer to a prompt: the name given on the command line, else one token typed.
// Standard input is read through one buffer for the whole run (typed), so that text typed
// after the first answer is there for the second.
prompt_answer answer_prompt(text_input& typed, const std::optional<std::string>& given) {
    // Flushed first, so a prompt written with console_write is seen before the read blocks.
    console_flush();
    prompt_answer answer;
    if (given) {
        answer.status = token_status::read;
        answer.name = *given;
    } else {
        answer.status = read_token(typed, answer.name);
    }
    return answer;
}

// A report written before the transcript failed holds the status the process ends with.
void correct_report_status(run_result result, const options& given, const std::string& failure) {
    // With no report name the empty name is resolved. The report is rewritten only when
    // resolve_output gives a file to replace, so nothing is written to a device or to an
    // unresolvable name.
    const std::string name = given.report_name.value_or("");
    if (!result.report_written ||
        platform::resolve_output(name).kind != platform::output_kind::replace) {
        return;
    }
    // result is a copy. The changed status and failure go only into the rewritten report, not back
    // to run_corvadel.
    result.exit_status = 1;
    result.failure += failure;
    console_files files;
    const std::unique_ptr<output_file> out = files.open_output(name);
    if (out != nullptr) {
        out->write(report_json(result, settings_of(given)));
        out->finish(true);
    }
}

}  // namespace

run_result run_dialogue(run_state& state, const options& given, byte_source& typed_bytes,
                        const transcript_sink& say) {
    print_banner(say);
    text_input typed(typed_bytes);
    const prompt_answer list = answer_prompt(typed, given.list_name);
    console_files files;
    run_settings settings = settings_of(given);
    settings.second_thread =
        read_ahead_wanted(std::getenv("CORVADEL_THREADS"), std::thread::hardware_concurrency());
    settings.page.date = page_date_text(std::getenv("SOURCE_DATE_EPOCH"), std::time(nullptr));
    // The lambda reads from the same typed buffer as the list prompt, so an output name typed on
    // the list's line is still there when run_core asks.
    return run_core(state, list, settings, files, say,
                    [&] { return answer_prompt(typed, given.output_name); });
}

std::string command_line_names_clash(const options& given) {
    std::vector<named_file> names;
    if (given.list_name) {
        names.push_back({"the list", *given.list_name});
    }
    if (given.output_name) {
        names.push_back({"the output", *given.output_name});
    }
    const std::vector<named_file> extras = extra_files(settings_of(given));
    names.insert(names.end(), extras.begin(), extras.end());
    console_files files;
    const auto pair = same_file_pair(names, files);
    // Two names leading to one file yield that pair's text plus the suffix; with no clashing pair
    // the result is empty.
    return pair ? same_file_text(*pair) + ": nothing is read or written" : std::string();
}

int run_corvadel(run_state& state, const options& given) {
    platform::prepare_process();
    const run_result result = run_dialogue(state, given, platform::standard_input(),
                                           [](std::string_view text) { console_write(text); });
    const platform::end_wait wait =
        platform::end_wait_of_run(result.key_wait, given.list_name && given.output_name);
    if (wait == platform::end_wait::prompt_then_wait) {
        console_write(key_wait_line);
    }
    // A transcript that did not reach its reader is a failure too, as the tools of a
    // shell pipeline report it.
    const bool flushed = std::fflush(stdout) == 0;
    // errno is saved right after fflush, because ferror, console_write and the key wait could
    // overwrite it.
    const int flush_error = errno;
    const bool transcript_lost = !flushed || std::ferror(stdout) != 0;
    // The wait comes after the flush, so the whole transcript is shown before the wait. The error
    // message is printed only once the key has been pressed.
    if (wait != platform::end_wait::none) {
        platform::wait_for_key();
    }
    if (transcript_lost) {
        const std::string message =
            concat({"corvadel: write error on standard output", flushed ? "" : ": ",
                    flushed ? "" : std::strerror(flush_error), "\n"});
        std::fputs(message.c_str(), stderr);
        correct_report_status(result, given, message);
        return 1;
    }
    return result.exit_status;
}

}  // namespace corvadel
