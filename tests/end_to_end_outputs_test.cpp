// Where the results go: the transcript, output names by what they are, permissions,
// interrupted runs, and breakpoint, damage and report files that cannot be written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/end_to_end.hpp"

namespace corvadel {

namespace {

// The program with its standard output on a pipe whose reading end is already closed.
program_run run_into_closed_pipe(const std::filesystem::path& folder, const std::string& typed) {
    int ends[2];
    if (pipe(ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
    close(ends[0]);
    temp_folder io;
    const std::filesystem::path input = io.write("stdin", typed);
    const std::filesystem::path errors = io.path() / "stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int in = open(input.c_str(), O_RDONLY);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(ends[1], 1) < 0 || dup2(err, 2) < 0 ||
            chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        execl(CORVADEL_EXE, CORVADEL_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    return {"", io.read("stderr"), WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1};
}

}  // namespace

// A transcript that cannot be written is a failure, said on standard error; the output
// file is still written as the run's own rules say.
TEST(end_to_end_test, a_transcript_that_cannot_be_written_fails) {
    if (testing_windows_program()) {
        GTEST_SKIP() << "a closed pipe and /dev/full as standard output are Linux's own";
    }
    temp_folder dir;
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("list.txt", "a.psd 1\n");
    const program_run full = run_program(dir.path(), "list.txt\nout.txt\n", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.errors, "corvadel: write error on standard output: No space left on device\n");
    EXPECT_EQ(dir.read("out.txt"), rows(10, 20, "        1"));

    // The transcript's own file named as the output: the rows join the transcript in
    // order, instead of replacing the file under it.
    const program_run own = run_program(dir.path(), "list.txt log.txt\n", dir.path() / "log.txt");
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(dir.read("log.txt"),
              banner + list_opened("list.txt") + file_opened("a.psd", "     1") +
                  rms_line("   3.317") +
                  output_prompt_then(" Opened File: \n log.txt \n\n" + rows(10, 20, "        1") +
                                     "\n PSDeq rms=   3.317 \n") +
                  press_any_key);

    std::filesystem::remove(dir.path() / "out.txt");
    const program_run closed = run_into_closed_pipe(dir.path(), "list.txt\nout.txt\n");
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.errors, "corvadel: write error on standard output: Broken pipe\n");
    EXPECT_EQ(dir.read("out.txt"), rows(10, 20, "        1"));
}

// The output replaces a file only as a whole: through a link the linked file is replaced
// and the link kept, and a replaced file keeps its permissions.
TEST(end_to_end_test, the_output_replaces_a_file_whole) {
    namespace fs = std::filesystem;
    if (testing_windows_program()) {
        GTEST_SKIP() << "symbolic links and permission bits are Linux's own";
    }
    temp_folder dir;
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("list.txt", "a.psd 1\n");
    fs::create_directory(dir.path() / "results");
    dir.write("results/real.txt", "old\n");
    fs::permissions(dir.path() / "results/real.txt",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("results/real.txt", dir.path() / "link.txt");
    const program_run run = run_program(dir.path(), "list.txt\nlink.txt\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
    EXPECT_EQ(dir.read("results/real.txt"), rows(10, 20, "        1"));
    EXPECT_EQ(fs::status(dir.path() / "results/real.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(dir.path() / "results"), fs::directory_iterator()), 1);
}

namespace {

// Runs list.txt (a.psd, ratio 1) with out_name typed as the output: written (status 0) or
// refused at the open as fopen(out_name, "w") refuses it (status 1), the transcript
// compared whole; no temporary file is left in the folder.
void check_output_name(const temp_folder& dir, const std::string& out_name, bool written,
                       const run_setup& setup = {}) {
    SCOPED_TRACE(out_name.substr(0, 80));
    const std::string head =
        banner + list_opened("list.txt") + file_opened("a.psd", "     1") + rms_line("   3.317");
    const program_run run = run_program(dir.path(), "list.txt\n" + out_name + "\n", {}, {}, setup);
    EXPECT_EQ(run.transcript,
              as_written(head + (written ? output_part(out_name, "   3.317") + press_any_key
                                         : output_prompt_then(" Failed to open file: \n " +
                                                              out_name + " \n"))));
    EXPECT_EQ(run.status, written ? 0 : 1);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().filename().string().rfind(".corvadel-", 0), 0u)
            << "left behind: " << entry.path();
    }
}

std::string a_rows() {
    return as_written(rows(10, 20, "        1"));
}

void prepare_a_run(const temp_folder& dir) {
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("list.txt", "a.psd 1\n");
}

}  // namespace

// Whether the output is replaced or written in place follows from what its name is, not
// from how the name is spelt: a regular file under /dev/shm is replaced like any other.
// A dangling link is followed and its target created, the link kept; a target in a
// missing folder and a name part too long for any file system fail at the open.
TEST(end_to_end_test, output_names_by_what_they_are) {
    namespace fs = std::filesystem;
    temp_folder dir;
    prepare_a_run(dir);

    const std::string long_part(300, 'n');
    check_output_name(dir, long_part, false);
    check_output_name(dir, "folder/" + long_part + "/out.txt", false);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "only a.psd and list.txt";
    if (testing_windows_program()) {
        return;  // the rest is about POSIX names: /dev/shm, symbolic links
    }

    if (fs::is_directory("/dev/shm")) {
        const std::string shm = (fs::path("/dev/shm") / dir.path().filename()).string() + ".txt";
        check_output_name(dir, shm, true);
        check_output_name(dir, shm, true);
        std::ifstream in(shm, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), a_rows()) << "the second run must replace the first one's rows";
        fs::remove(shm);
    }

    fs::create_directory(dir.path() / "results");
    fs::create_symlink("results/new.txt", dir.path() / "dangling.txt");
    check_output_name(dir, "dangling.txt", true);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.txt"));
    EXPECT_EQ(dir.read("results/new.txt"), a_rows());

    // A chain of links, the last one dangling, relative to the folder of each link.
    fs::create_symlink("../chain2.txt", dir.path() / "results/chain1.txt");
    fs::create_symlink("results/chained.txt", dir.path() / "chain2.txt");
    check_output_name(dir, "results/chain1.txt", true);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "results/chain1.txt"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "chain2.txt"));
    EXPECT_EQ(dir.read("results/chained.txt"), a_rows());

    fs::create_symlink("nowhere/new.txt", dir.path() / "lost.txt");
    check_output_name(dir, "lost.txt", false);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "lost.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));

    fs::create_symlink("loop.txt", dir.path() / "loop.txt");
    check_output_name(dir, "loop.txt", false);

    // A named pipe is written where it is, also reached through a descriptor the program
    // inherits, as a shell's >(command) hands it one.
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto drain = [reader] {
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    };
    check_output_name(dir, "fifo", true);
    EXPECT_EQ(drain(), a_rows());
    const int writer = open(fifo.c_str(), O_WRONLY);  // inherited: no O_CLOEXEC
    ASSERT_GE(writer, 0);
    check_output_name(dir, "/dev/fd/" + std::to_string(writer), true);
    close(writer);
    EXPECT_EQ(drain(), a_rows());
    close(reader);
}

// An output the user may not write is refused as fopen(name, "w") refuses it, and left as
// it was: a read-only file (even in a folder the user may write, where a rename could
// replace it), a new name in a read-only folder. Run as an unprivileged user when the
// test runs as root, who may write either, as with fopen; a replaced file keeps its
// permission bits and its owner.
TEST(end_to_end_test, outputs_respect_permissions) {
    namespace fs = std::filesystem;
    temp_folder dir;
    prepare_a_run(dir);
    dir.write("ro.txt", "kept\n");
    dir.write("rw.txt", "replaced\n");
    fs::create_directory(dir.path() / "locked");
    if (testing_windows_program()) {
        // Windows' read-only attribute, which Wine shows for a file without write bits.
        fs::permissions(dir.path() / "ro.txt",
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        check_output_name(dir, "ro.txt", false);
        EXPECT_EQ(dir.read("ro.txt"), "kept\n");
        check_output_name(dir, "rw.txt", true);
        EXPECT_EQ(dir.read("rw.txt"), a_rows());
        return;
    }
    const std::optional<user_ids> user = unprivileged_user();
    const run_setup as_user{user};
    if (user) {
        for (const char* name : {"", "ro.txt", "rw.txt", "locked"}) {
            ASSERT_EQ(chown((dir.path() / name).c_str(), user->uid, user->gid), 0) << name;
        }
    }
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read;
    const fs::perms own_rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(dir.path() / "ro.txt", read_only);
    fs::permissions(dir.path() / "rw.txt", own_rw);
    fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_symlink("ro.txt", dir.path() / "ro-link.txt");

    check_output_name(dir, "ro.txt", false, as_user);
    check_output_name(dir, "ro-link.txt", false, as_user);
    EXPECT_EQ(dir.read("ro.txt"), "kept\n");
    EXPECT_EQ(fs::status(dir.path() / "ro.txt").permissions(), read_only);
    check_output_name(dir, "locked/new.txt", false, as_user);
    EXPECT_FALSE(fs::exists(dir.path() / "locked/new.txt"));
    check_output_name(dir, "rw.txt", true, as_user);
    EXPECT_EQ(dir.read("rw.txt"), a_rows());
    EXPECT_EQ(fs::status(dir.path() / "rw.txt").permissions(), own_rw);

    if (!user) {
        GTEST_SKIP() << "not root: what a root run may write is not tested";
    }
    // Root may write a read-only file, as fopen lets it; the file stays its owner's.
    check_output_name(dir, "ro.txt", true);
    EXPECT_EQ(dir.read("ro.txt"), a_rows());
    EXPECT_EQ(fs::status(dir.path() / "ro.txt").permissions(), read_only);
    struct stat st {};
    ASSERT_EQ(stat((dir.path() / "ro.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user->uid);
    EXPECT_EQ(st.st_gid, user->gid);
}

// A run ended while it writes its output (here by the file size limit, SIGXFSZ, as
// `ulimit -f` sets it) ends by that signal and removes its temporary file: an existing
// output keeps its content.
TEST(end_to_end_test, an_interrupted_run_leaves_no_temporary_file) {
    namespace fs = std::filesystem;
    if (testing_windows_program()) {
        GTEST_SKIP() << "file size limits and their signal are POSIX's own";
    }
    temp_folder dir;
    dir.write("wide.psd", flat_table(10, 2000, "1"));
    dir.write("list.txt", "wide.psd 1\n");
    dir.write("out.txt", "an earlier result\n");
    // The transcript (under 1 KB) fits; the output's 1,991 rows (48 KB) do not.
    const program_run run =
        run_program(dir.path(), "list.txt\nout.txt\n", {}, {}, run_setup{std::nullopt, 8192});
    EXPECT_EQ(run.signal, SIGXFSZ);
    EXPECT_EQ(dir.read("out.txt"), "an earlier result\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// A breakpoint, damage or report file that cannot be written fails the run after the
// result is written; the output stays.
TEST(end_to_end_test, extra_files_that_cannot_be_written) {
    temp_folder dir;
    std::filesystem::create_directory(dir.path() / "folder");
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("list.txt", "a.psd 1\n");
    const std::string a_run = list_opened("list.txt") + file_opened("a.psd", "     1") +
                              rms_line("   3.317") + output_part("out.txt", "   3.317");
    const std::string fit =
        "\n breakpoints (tolerance 0.5 dB): 2 \n"
        "     Hz          PSD   dB/octave \n"
        "     10            1           - \n"
        "     20            1       +0.00 \n"
        " largest excess over the equivalent PSD: 0.000 dB \n"
        " breakpoint rms=   3.317, +0.0 % over PSDeq rms \n";
    const std::string damage =
        "\n damage ratio equivalent / mission (Q = 10, b = 4): least 1 at 10 Hz, greatest 1 at "
        "10 Hz \n";
    auto taken = [](const std::string& name) {
        return "\n Failed to write file: " + name + ": this run has read or written that file \n";
    };
    const std::vector<scenario> scenarios = {
        also_as_process({"a breakpoint file that is a folder",
                         {},
                         "",
                         a_run + fit + failed_to_write("folder") + press_any_key,
                         1,
                         rows(10, 20, "        1"),
                         {"--breakpoints", "folder", "list.txt", "out.txt"}}),
        {"a damage file in a folder that does not exist",
         {},
         "",
         a_run + damage + failed_to_write("no/such/damage.txt") + press_any_key,
         1,
         rows(10, 20, "        1"),
         {"--damage", "no/such/damage.txt", "list.txt", "out.txt"}},
        {"both: each said, the damage still checked",
         {},
         "",
         a_run + fit + failed_to_write("folder") + damage +
             "\n damage ratio breakpoints / mission (Q = 10, b = 4): least 1 at 10 Hz, greatest 1 "
             "at 10 Hz \n" +
             failed_to_write("no/such/damage.txt") + press_any_key,
         1,
         rows(10, 20, "        1"),
         {"--breakpoints", "folder", "--damage", "no/such/damage.txt", "list.txt", "out.txt"}},
        // A file beside a written output does not take back the key wait: the result is
        // there to be read.
        {"a report in a folder that does not exist",
         {},
         "",
         a_run + failed_to_write("no/such/report.json") + press_any_key,
         1,
         rows(10, 20, "        1"),
         {"--report", "no/such/report.json", "list.txt", "out.txt"}},
        {"an input named as the breakpoint file: refused, and left as it was",
         {},
         "",
         a_run + fit + taken("a.psd") + press_any_key,
         1,
         rows(10, 20, "        1"),
         {"--breakpoints", "a.psd", "list.txt", "out.txt"}},
    };
    check_scenarios(dir, scenarios);
    EXPECT_EQ(dir.read("a.psd"), flat_table(10, 20, "1"));
}

}  // namespace corvadel
