#include "tests/run_program.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvadel {

namespace fs = std::filesystem;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string program_under_test() {
    const std::string named = environment("CORVADEL_TEST_EXE");
    return named.empty() ? CORVADEL_EXE : fs::absolute(named).string();
}

}  // namespace

std::vector<std::string> program_command() {
    std::vector<std::string> command;
    if (const std::string wrapper = environment("CORVADEL_TEST_WRAPPER"); !wrapper.empty()) {
        command.push_back(wrapper);
    }
    command.push_back(program_under_test());
    return command;
}

bool testing_windows_program() {
    const std::string exe = program_under_test();
    return exe.size() >= 4 && exe.compare(exe.size() - 4, 4, ".exe") == 0;
}

bool testing_named_program() {
    return !environment("CORVADEL_TEST_EXE").empty();
}

std::string as_written(const std::string& text) {
    if (!testing_windows_program()) {
        return text;
    }
    std::string crlf;
    for (const char c : text) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    return crlf;
}

temp_folder::temp_folder() {
    std::string pattern = (fs::temp_directory_path() / "corvadel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

temp_folder::~temp_folder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

fs::path temp_folder::write(const std::string& name, const std::string& text) const {
    const fs::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

std::string temp_folder::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<user_ids> unprivileged_user() {
    if (geteuid() != 0) {
        return std::nullopt;
    }
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) {
        throw std::runtime_error("no user nobody to run the program as");
    }
    return user_ids{nobody->pw_uid, nobody->pw_gid};
}

program_run run_program(const fs::path& folder, const std::string& typed,
                        const fs::path& stdout_path, const std::vector<std::string>& args,
                        const run_setup& setup) {
    temp_folder io;
    return run_program_from(folder, io.write("stdin", typed), stdout_path, args, setup);
}

namespace {

// One start of the program; see run_program_from.
program_run run_once(const fs::path& folder, const fs::path& input, const fs::path& stdout_path,
                     const std::vector<std::string>& args, const run_setup& setup) {
    const std::vector<std::string> command = program_command();
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    temp_folder io;
    const fs::path output = stdout_path.empty() ? io.path() / "stdout" : stdout_path;
    const fs::path errors = io.path() / "stderr";
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        setsid();
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        // The program is opened while the folders on its way may still be closed to the
        // user it runs as; its own permissions are checked at the start all the same.
        const int program = setup.user ? open(argv[0], O_RDONLY | O_CLOEXEC) : -1;
        // The files are open: from here on the program's own user and limits count.
        if (setup.user && (program < 0 || setgroups(0, nullptr) != 0 ||
                           setgid(setup.user->gid) != 0 || setuid(setup.user->uid) != 0)) {
            _exit(127);
        }
        if (setup.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(setup.file_size_limit),
                               static_cast<rlim_t>(setup.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(127);
            }
        }
        if (program >= 0) {
            fexecve(program, argv.data(), environ);
        } else {
            execvp(argv[0], argv.data());
        }
        _exit(127);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    program_run run;
    run.transcript = stdout_path.empty() ? io.read("stdout") : "";
    run.errors = io.read("stderr");
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    return run;
}

// Every file in folder (and below) with its size and time of change.
std::vector<std::string> folder_state(const fs::path& folder) {
    std::vector<std::string> state;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(
             folder, fs::directory_options::skip_permission_denied, ignored);
         !ignored && it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        const fs::path& path = it->path();
        const auto size = it->is_regular_file(ignored) ? fs::file_size(path, ignored) : 0;
        const auto changed = fs::last_write_time(path, ignored).time_since_epoch().count();
        state.push_back(path.string() + " " + std::to_string(size) + " " + std::to_string(changed));
    }
    std::sort(state.begin(), state.end());
    return state;
}

}  // namespace

program_run run_program_from(const fs::path& folder, const fs::path& input,
                             const fs::path& stdout_path, const std::vector<std::string>& args,
                             const run_setup& setup) {
    const bool wrapped = program_command().size() > 1;
    const std::vector<std::string> before =
        wrapped ? folder_state(folder) : std::vector<std::string>();
    program_run run = run_once(folder, input, stdout_path, args, setup);
    // Twice in CI, never here, a run of the Windows build under Wine wrote nothing at all,
    // not even its banner, and ended with status 1: what the program does when it can
    // write to neither standard output nor standard error, as if Wine had started it
    // without usable standard handles. The program itself always writes to one of the
    // two, so a start that wrote nothing and left the folder as it was is one of those,
    // and it is started again (twice at most); the test's log says so. A program that
    // writes nothing every time still fails its test.
    for (int again = 0; again < 2 && wrapped && stdout_path.empty() && run.transcript.empty() &&
                        run.errors.empty() && folder_state(folder) == before;
         ++again) {
        std::fprintf(stderr, "note: %s wrote nothing and ended with status %d; started again\n",
                     program_command().front().c_str(), run.status);
        run = run_once(folder, input, stdout_path, args, setup);
    }
    return run;
}

}  // namespace corvadel
