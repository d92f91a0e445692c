/*
 * Checks that read_list_entry reads a list's entries the way fscanf with "%s %lf" would: one name,
 * then one ratio, with a failed ratio leaving the ratio untouched. read_all and check_list collect
 * every entry from a memory_source fed one byte at a time and compare status, name and ratio with
 * a table. check_places also records the line of each field and whether text follows the ratio,
 * under three chunk sizes and with an optional byte order mark skip. check_against_c_library runs
 * the same text through std::fscanf on a temporary file and compares the count, the position, the
 * ratio's bits and the name, over random texts built from awkward pieces.
 */
#include "io/list_reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "io/byte_source.hpp"
#include "io/prompt_token.hpp"
#include "io/text_input.hpp"

namespace corvadel {

namespace {

// One read_list_entry result, with name and ratio as the call left them.
struct entry {
    list_entry_status status;
    std::string name;
    double ratio;  // -99 stands for "left untouched"
};

// Put into the ratio before each read, so an expected entry can show that the ratio was never
// written.
constexpr double untouched = -99.0;

// Reads entries until the status is end, which is not stored. chunk limits how many bytes the
// source gives out per read; SIZE_MAX gives the text whole.
std::vector<entry> read_all(const std::string& text, std::size_t chunk = SIZE_MAX) {
    memory_source source(text, chunk);
    text_input list(source);
    std::vector<entry> entries;
    for (;;) {
        // Fresh for each entry, so a name or ratio from the previous entry cannot look like one
        // this read produced.
        entry e{list_entry_status::end, "", untouched};
        e.status = read_list_entry(list, e.name, e.ratio);
        if (e.status == list_entry_status::end) {
            return entries;
        }
        entries.push_back(e);
    }
}

void check_list(const std::string& text, const std::vector<entry>& expected) {
    // One byte per read, so a name or number split across any two reads must still come out whole.
    const std::vector<entry> got = read_all(text, 1);
    // ASSERT rather than EXPECT, so the loop below never indexes past either vector.
    ASSERT_EQ(got.size(), expected.size()) << text;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].status, expected[i].status) << text << " entry " << i;
        EXPECT_EQ(got[i].name, expected[i].name) << text << " entry " << i;
        // Exact double comparison: each expected value is the correctly rounded value of the same
        // decimal text, as with "1e-1" and 0.1.
        EXPECT_EQ(got[i].ratio, expected[i].ratio) << text << " entry " << i;
    }
}

// Short names that keep the expected tables readable.
constexpr list_entry_status both = list_entry_status::name_and_ratio;
constexpr list_entry_status name_only = list_entry_status::name_only;

}  // namespace

TEST(list_reader_test, reads_entries_as_scanf_would) {
    struct list_case {
        const char* why;
        std::string text;
        std::vector<entry> expected;
    };
    // Where a ratio fails to convert, the entry is name_only with the ratio untouched. The next
    // read starts where the failed number stopped, so "abc" and the "x" after a consumed "-"
    // become names.
    const list_case cases[] = {
        {"any white space",
         "a.psd\t0.25\r\nb.psd 0.75\r\n",
         {{both, "a.psd", 0.25}, {both, "b.psd", 0.75}}},
        {"blank lines, a ratio on the next line",
         "\n\n  a.psd \t\t 1e-1 \n\n\n b.psd\n2.5\n\n",
         {{both, "a.psd", 0.1}, {both, "b.psd", 2.5}}},
        {"one line",
         "a 0 b -1 c 1e300 d +.5",
         {{both, "a", 0.0}, {both, "b", -1.0}, {both, "c", 1e300}, {both, "d", 0.5}}},
        {"empty", "", {}},
        {"white space only", " \r\n\t\n", {}},
        {"no ratio on the last line",
         "a.psd 1\nb.psd",
         {{both, "a.psd", 1.0}, {name_only, "b.psd", untouched}}},
        {"a name with a blank: its second half where the ratio belongs",
         "my file.psd 0.5\nnext.psd 1",
         {{name_only, "my", untouched}, {both, "file.psd", 0.5}, {both, "next.psd", 1.0}}},
        {"a ratio that is not a number becomes the next name",
         "a.psd abc\nb.psd 2",
         {{name_only, "a.psd", untouched}, {name_only, "abc", untouched}, {both, "b.psd", 2.0}}},
        {"a sign read before the failing character goes with it",
         "a.psd -x 3",
         {{name_only, "a.psd", untouched}, {both, "x", 3.0}}},
    };
    for (const list_case& c : cases) {
        // Labels each failure with the case's why text.
        SCOPED_TRACE(c.why);
        check_list(c.text, c.expected);
    }
}

TEST(list_reader_test, a_name_beyond_the_longest_is_read_no_further) {
    // A name of exactly max_name_bytes bytes still reads normally with its ratio.
    const std::string longest(max_name_bytes, 'n');
    check_list(longest + " 0.5", {{both, longest, 0.5}});
    // The long name comes second, after "a 1", so the limit is hit in the middle of a text.
    memory_source source("a 1 " + longest + "x 2");
    text_input list(source);
    std::string name;
    double ratio = untouched;
    EXPECT_EQ(read_list_entry(list, name, ratio), both);
    // One byte more than the limit gives name_too_long, and name keeps only the first
    // max_name_bytes bytes.
    EXPECT_EQ(read_list_entry(list, name, ratio), list_entry_status::name_too_long);
    EXPECT_EQ(name, longest);
}

namespace {

// fields is the fscanf-style count. Lines count from 1, and ratio_line stays 0 when no ratio was
// read, as the one-field rows show. text_after_ratio is true when a non-white byte follows the
// ratio directly.
struct placed_entry {
    int fields;
    std::string name;
    std::int64_t name_line;
    std::int64_t ratio_line;
    bool text_after_ratio;
    bool operator==(const placed_entry&) const = default;
};

// Every entry of text with where its fields lie, after a byte order mark when
// skip_mark; read whole, and given out one and two bytes a time.
void check_places(const std::string& text, const std::vector<placed_entry>& expected,
                  bool skip_mark = false) {
    // Whole, then one and two bytes per read, so a field split at any boundary must give the same
    // places.
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{2}}) {
        memory_source source(text, chunk);
        text_input list(source);
        if (skip_mark) {
            // The mark can only be skipped before the first entry is read.
            list.skip_byte_order_mark();
        }
        std::vector<placed_entry> got;
        for (;;) {
            std::string name;
            double ratio = untouched;
            list_entry_place place;
            // scanf_count gives the number fscanf would return, so both end of input and a failed
            // name stop the loop.
            const int fields = scanf_count(read_list_entry(list, name, ratio, place));
            if (fields <= 0) {
                break;
            }
            got.push_back(
                {fields, name, place.name_line, place.ratio_line, place.text_after_ratio});
        }
        // ASSERT keeps the indexing below in range; the message names the chunk size that failed.
        ASSERT_EQ(got.size(), expected.size()) << text << ", chunk " << chunk;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], expected[i]) << text << ", chunk " << chunk << ", entry " << i;
        }
    }
}

}  // namespace

TEST(list_reader_test, tells_the_lines_of_name_and_ratio_and_text_right_after) {
    // A ratio on the line after its name; an entry with no ratio.
    check_places("a.psd 0.25\r\nb.psd\r\n0.75\r\n\n\nc.psd",
                 {{2, "a.psd", 1, 1, false}, {2, "b.psd", 2, 3, false}, {1, "c.psd", 6, 0, false}});
    // A missing ratio: the next name's first characters become the ratio.
    check_places("a.psd\n2nd.psd 0.5\n", {{2, "a.psd", 1, 2, true}, {2, "nd.psd", 2, 2, false}});
    check_places("a.psd\ninflight.psd 0.5",
                 {{2, "a.psd", 1, 2, true}, {2, "light.psd", 2, 2, false}});
    // Text right after a ratio on its own line.
    check_places("a.psd 0.5,\r\n", {{2, "a.psd", 1, 1, true}, {1, ",", 1, 0, false}});
    // "1e+" is consumed as the ratio although no exponent digit follows, so the "x" right after it
    // counts as text after the ratio and is read as the next name.
    check_places("\n\n x.psd \t 1e+x", {{2, "x.psd", 3, 3, true}, {1, "x", 3, 0, false}});
    // "1" converts and "/4" follows it. "-.5e-3" converts whole, with nothing after it.
    check_places("a 1/4 b -.5e-3",
                 {{2, "a", 1, 1, true}, {1, "/4", 1, 0, false}, {2, "b", 1, 1, false}});
    // The end of the text, white space, or a ratio that is not a number: nothing after it.
    check_places("a nan", {{2, "a", 1, 1, false}});
    check_places("a inf\v", {{2, "a", 1, 1, false}});
    // "abc" fails as a ratio: one field each, and no text after a ratio that was never read.
    check_places("a abc\n", {{1, "a", 1, 0, false}, {1, "abc", 1, 0, false}});
}

TEST(list_reader_test, skips_a_byte_order_mark_at_the_start_only) {
    // The three bytes of a UTF-8 byte order mark.
    const std::string mark = "\xEF\xBB\xBF";
    check_places(mark + "a.psd 1\r\nb.psd 2\r\n",
                 {{2, "a.psd", 1, 1, false}, {2, "b.psd", 2, 2, false}}, true);
    check_places(mark + "\na.psd 1", {{2, "a.psd", 2, 2, false}}, true);
    // A text holding only the mark, or nothing at all, gives no entries.
    check_places(mark, {}, true);
    check_places("", {}, true);
    // Only a whole mark, only once, only at the very start.
    check_places(
        "\xEF\xBB"
        "a.psd 1",
        {{2,
          "\xEF\xBB"
          "a.psd",
          1, 1, false}},
        true);
    // A lone first byte of the mark is kept as a one-byte name.
    check_places("\xEF", {{1, "\xEF", 1, 0, false}}, true);
    // A second mark right after the first is not skipped, so it starts the name.
    check_places(mark + mark + "a 1", {{2, mark + "a", 1, 1, false}}, true);
    check_places("\n" + mark + "a 1", {{2, mark + "a", 2, 2, false}}, true);
    // Without the call, the mark is part of the first name.
    check_places(mark + "a 1", {{2, mark + "a", 1, 1, false}});
}

namespace {

// Every entry as fscanf(list, "%s %lf") reads it from a file: result, name, ratio bits
// and position, until it converts nothing.
void check_against_c_library(const std::string& text) {
    // The same bytes go into a real temporary file, so the C library reads exactly what the reader
    // reads.
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    memory_source source(text, 1);
    text_input list(source);
    // One byte more than the whole text, so %s can always store the longest name it could read
    // plus its terminator.
    std::vector<char> name(text.size() + 1);
    for (;;) {
        std::string got_name;
        double got_ratio = untouched;
        double ratio = untouched;
        name[0] = '\0';
        const int expected = std::fscanf(f, "%s %lf", name.data(), &ratio);
        const int got = scanf_count(read_list_entry(list, got_name, got_ratio));
        ASSERT_EQ(got, expected) << text;
        // Both must have consumed the same number of bytes, including a partly read number.
        ASSERT_EQ(list.position(), std::ftell(f)) << text;
        // The ratios are compared as bits, so NaN, -0 and the untouched sentinel left by a failed
        // conversion must match exactly.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got_ratio), std::bit_cast<std::uint64_t>(ratio))
            << text;
        // The name is checked only when at least one field converted; on 0 or EOF both readers
        // stop here.
        if (got <= 0) {
            break;
        }
        ASSERT_EQ(got_name, name.data()) << text;
    }
    std::fclose(f);
}

}  // namespace

TEST(list_reader_test, reads_as_the_c_library_does) {
    // Pieces that stress number parsing: lone signs and points, cut-short exponents, hex forms,
    // prefixes of inf and nan, a comma decimal, an overflowing 1e400, and each kind of white
    // space.
    const std::string pieces[] = {"a.psd",  "0.25",  "-x",  "+",     "-",   ".",      "1e",  "1e+",
                                  "0x",     "0x1p3", "inf", "infin", "nan", "nan(1)", "1/4", "0,25",
                                  "-.5e-3", "1e400", "x",   " ",     "\n",  "\r\n",   "\t"};
    // A fixed seed, so every run tests the same 3000 texts.
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        // One to ten pieces, each followed by a blank only half the time, so pieces often run
        // together into one token.
        for (int k = static_cast<int>(rng() % 10); k >= 0; --k) {
            text += pieces[pick(rng)];
            text += rng() % 2 == 0 ? " " : "";
        }
        check_against_c_library(text);
    }
}

}  // namespace corvadel
