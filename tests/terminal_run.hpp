// The program on a pseudo-terminal, as at a console: keys typed, the screen read back.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace corvadel {

class terminal_run {
  public:
    // Starts the program under test (program_command()) with args, in folder, on a new
    // pseudo-terminal that becomes its controlling terminal. Standard input is read from
    // stdin_path and standard output written to stdout_path when they are given, as a
    // shell's redirections do; otherwise both are the terminal.
    explicit terminal_run(const std::filesystem::path& folder,
                          const std::vector<std::string>& args = {},
                          const std::filesystem::path& stdin_path = {},
                          const std::filesystem::path& stdout_path = {});
    terminal_run(const terminal_run&) = delete;
    terminal_run& operator=(const terminal_run&) = delete;
    ~terminal_run();  // kills the program if it still runs

    // Sends keys as typed at the terminal.
    void type(const std::string& keys) const;

    // Adds what the program has written to screen() within timeout_ms; false when nothing
    // came.
    bool read_some(int timeout_ms);

    // Reads the screen until text appears; false after the time limit.
    bool wait_for_text(const std::string& text,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Waits until the terminal is out of line mode: the program (or the console standing
    // in for it) reads single keys now, and a key sent earlier would be taken as a line.
    bool wait_for_key_mode(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The exit status once the program has ended within limit, else -1 (still running),
    // -2 when a signal ended it.
    int wait_for_exit(std::chrono::milliseconds limit);

    termios settings() const;

    // Whatever is left unread in the terminal's input, as the shell would get it next.
    // Never blocks.
    std::string left_in_input() const;

    const std::string& screen() const { return screen_; }

  private:
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string screen_;
};

}  // namespace corvadel
