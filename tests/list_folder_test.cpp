#include "io/list_folder.hpp"

#include "app/console_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/run_program.hpp"

namespace corvadel {

TEST(list_folder_test, joins_a_relative_name_to_the_lists_folder_as_typed) {
    struct row {
        const char* list;
        const char* name;
        bool windows;
        const char* joined;  // empty: none
    };
    const row rows[] = {
        {"mission/list.txt", "a.psd", false, "mission/a.psd"},
        {"a/b/list.txt", "sub/a.psd", false, "a/b/sub/a.psd"},
        {"/data/list.txt", "a.psd", false, "/data/a.psd"},
        {"mission//list.txt", "a.psd", false, "mission//a.psd"},
        // No folder part, or a name that is not relative: nothing to join.
        {"list.txt", "a.psd", false, ""},
        {"mission/list.txt", "/data/a.psd", false, ""},
        // A backslash is part of a name on POSIX systems, a separator on Windows.
        {"mission\\list.txt", "a.psd", false, ""},
        {"mission\\list.txt", "a.psd", true, "mission\\a.psd"},
        {"C:\\m\\list.txt", "a.psd", true, "C:\\m\\a.psd"},
        {"a\\b/list.txt", "x.psd", true, "a\\b/x.psd"},
        {"a/b\\list.txt", "x.psd", true, "a/b\\x.psd"},
        // A drive alone is a folder part on Windows; a name with a drive is not relative.
        {"C:list.txt", "a.psd", true, "C:a.psd"},
        {"C:list.txt", "a.psd", false, ""},
        {"m/list.txt", "C:a.psd", true, ""},
        {"m/list.txt", "\\a.psd", true, ""},
        {"m/list.txt", "C:a.psd", false, "m/C:a.psd"},
        {"m/list.txt", "\\a.psd", false, "m/\\a.psd"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(join_list_folder(r.list, r.name, r.windows), r.joined)
            << r.list << " " << r.name << (r.windows ? " (Windows)" : "");
    }
}

TEST(list_folder_test, finds_only_a_name_that_opens_beside_the_list) {
    temp_folder dir;
    std::filesystem::create_directories(dir.path() / "mission" / "sub.psd");
    dir.write("mission/s.psd", "10 1\n");
    const std::string list = (dir.path() / "mission" / "list.txt").string();
    console_files files;
    EXPECT_EQ(files.found_beside_list(list, "s.psd"), (dir.path() / "mission" / "s.psd").string());
    EXPECT_EQ(files.found_beside_list(list, "missing.psd"), "");
    EXPECT_EQ(files.found_beside_list(list, "sub.psd"), "");  // a folder does not open
    EXPECT_EQ(files.found_beside_list("list.txt", "s.psd"), "");
}

}  // namespace corvadel
