#include "io/list_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/text_stream.hpp"

namespace corvadel {

namespace {

struct entry {
    int fields;
    std::string name;
    double ratio;  // -99 stands for "left untouched"
};

constexpr double untouched = -99.0;

std::vector<entry> read_all(const std::string& text) {
    text_stream list(text);
    std::vector<entry> entries;
    for (;;) {
        entry e{0, "", untouched};
        e.fields = read_list_entry(list.get(), e.name, e.ratio);
        if (e.fields <= 0) {
            EXPECT_EQ(e.fields, EOF);
            return entries;
        }
        entries.push_back(e);
    }
}

void check_list(const std::string& text, const std::vector<entry>& expected) {
    const std::vector<entry> got = read_all(text);
    ASSERT_EQ(got.size(), expected.size()) << text;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].fields, expected[i].fields) << text << " entry " << i;
        EXPECT_EQ(got[i].name, expected[i].name) << text << " entry " << i;
        EXPECT_EQ(got[i].ratio, expected[i].ratio) << text << " entry " << i;
    }
}

}  // namespace

TEST(list_reader_test, reads_entries_across_any_white_space) {
    check_list("a.psd\t0.25\r\nb.psd 0.75\r\n", {{2, "a.psd", 0.25}, {2, "b.psd", 0.75}});
    check_list("\n\n  a.psd \t\t 1e-1 \n\n\n b.psd\n2.5\n\n",
               {{2, "a.psd", 0.1}, {2, "b.psd", 2.5}});
    check_list("a 0 b -1 c 1e300 d +.5",
               {{2, "a", 0.0}, {2, "b", -1.0}, {2, "c", 1e300}, {2, "d", 0.5}});
}

TEST(list_reader_test, empty_lists_have_no_entries) {
    check_list("", {});
    check_list(" \r\n\t\n", {});
}

TEST(list_reader_test, a_missing_ratio_leaves_the_text_for_the_next_entry) {
    // The last line has a name and no ratio.
    check_list("a.psd 1\nb.psd", {{2, "a.psd", 1.0}, {1, "b.psd", untouched}});
    // A name with a blank: its second half is read where the ratio belongs.
    check_list("my file.psd 0.5\nnext.psd 1",
               {{1, "my", untouched}, {2, "file.psd", 0.5}, {2, "next.psd", 1.0}});
    // A ratio that is not a number becomes the next entry's name.
    check_list("a.psd abc\nb.psd 2",
               {{1, "a.psd", untouched}, {1, "abc", untouched}, {2, "b.psd", 2.0}});
    // A sign read before the failing character is consumed with it.
    check_list("a.psd -x 3", {{1, "a.psd", untouched}, {2, "x", 3.0}});
}

}  // namespace corvadel
