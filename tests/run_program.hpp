// Runs the built program as a user would, detached from any terminal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvadel {

struct program_run {
    std::string transcript;  // everything written to standard output
    std::string errors;      // everything written to standard error
    int status = -1;         // exit status, or -1 when it did not exit normally
    int signal = 0;          // the signal that ended it, or 0
};

// A user and group to run the program as.
struct user_ids {
    unsigned uid = 0;
    unsigned gid = 0;
};

// What the program's process gets beyond its files and arguments, for tests of
// permissions and limits.
struct run_setup {
    std::optional<user_ids> user;       // run as this user (the test must run as root)
    std::int64_t file_size_limit = -1;  // bytes any file may grow to (ulimit -f); -1: none
};

// An unprivileged user the program can be run as: nobody, when this process runs as
// root; none when it does not (it is then unprivileged itself).
std::optional<user_ids> unprivileged_user();

// A fresh, empty folder below the system's temporary folder, removed on destruction.
class temp_folder {
  public:
    temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    ~temp_folder();
    const std::filesystem::path& path() const { return path_; }
    // Writes text to the file name inside the folder and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& text) const;
    // The file's whole content.
    std::string read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// Starts the program in folder with typed as its standard input, in a new session
// with no controlling terminal (so the key wait returns at once), and waits for it.
// Standard output goes to stdout_path when one is given (the transcript is then empty).
// args are the command line's arguments after the program's name.
// The program is the one built here, or the one named by the environment variable
// CORVADEL_TEST_EXE; when CORVADEL_TEST_WRAPPER is set too, that command starts it (for
// a Windows build: CORVADEL_TEST_WRAPPER=wine CORVADEL_TEST_EXE=.../corvadel.exe).
// setup: the user it runs as and its limits.
program_run run_program(const std::filesystem::path& folder, const std::string& typed,
                        const std::filesystem::path& stdout_path = {},
                        const std::vector<std::string>& args = {}, const run_setup& setup = {});

// The same with standard input read from the file input (a device such as /dev/zero).
program_run run_program_from(const std::filesystem::path& folder,
                             const std::filesystem::path& input,
                             const std::filesystem::path& stdout_path = {},
                             const std::vector<std::string>& args = {},
                             const run_setup& setup = {});

// The command that starts the program under test: the wrapper, if any, and the program.
std::vector<std::string> program_command();

// Whether the program under test is a Windows program (its name ends in ".exe").
bool testing_windows_program();

// Whether the program under test is one named by CORVADEL_TEST_EXE, not the one built here.
bool testing_named_program();

// text as the program under test writes it to standard output and to its output file:
// a Windows program writes every line end as carriage return and line feed.
std::string as_written(const std::string& text);

}  // namespace corvadel
