#include "tests/run_program.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvadel {

namespace fs = std::filesystem;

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

program_run run_program(const fs::path& folder, const std::string& typed,
                        const fs::path& stdout_path, const std::vector<std::string>& args) {
    temp_folder io;
    return run_program_from(folder, io.write("stdin", typed), stdout_path, args);
}

program_run run_program_from(const fs::path& folder, const fs::path& input,
                             const fs::path& stdout_path, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(CORVADEL_EXE)};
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
        execv(CORVADEL_EXE, argv.data());
        _exit(127);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    program_run run;
    run.transcript = stdout_path.empty() ? io.read("stdout") : "";
    run.errors = io.read("stderr");
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return run;
}

}  // namespace corvadel
