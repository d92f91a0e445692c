// The test report page, its chart module and its date line, in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/page_date.hpp"
#include "core/html_page.hpp"
#include "core/memory_files.hpp"
#include "core/run_core.hpp"
#include "io/svg_chart.hpp"

namespace corvadel {

namespace {

// The texts of a chart's <text> elements, in order.
std::vector<std::string> texts_of(const std::string& svg) {
    // Finds each "<text", then the '>' that ends its opening tag and the next '<'. Content is kept
    // only when that '<' begins "</text>", so an empty element gives "".
    std::vector<std::string> found;
    for (std::size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at)) {
        const std::size_t open_end = svg.find('>', at);
        const std::size_t close = svg.find('<', open_end);
        if (open_end == std::string::npos || close == std::string::npos) {
            break;
        }
        if (svg.compare(close, 7, "</text>") == 0) {
            found.push_back(svg.substr(open_end + 1, close - open_end - 1));
        }
        // Starting the next search at the close tag moves past this element, so find cannot match
        // it again.
        at = close;
    }
    return found;
}

// The d attribute of the first unfilled path whose d starts with start ("" for any).
std::string unfilled_path(const std::string& svg, const std::string& start = "") {
    const std::string head = "<path d=\"";
    const std::string tail = "\" fill=\"none\"";
    // Matches only the literal `<path d="` with ` fill="none"` directly after the closing quote.
    // An empty start compares zero bytes and so accepts any such path.
    for (std::size_t at = svg.find(head); at != std::string::npos; at = svg.find(head, at + 1)) {
        const std::size_t from = at + head.size();
        const std::size_t quote = svg.find('"', from);
        if (quote != std::string::npos && svg.compare(quote, tail.size(), tail) == 0 &&
            svg.compare(from, start.size(), start) == 0) {
            return svg.substr(from, quote - from);
        }
    }
    return {};
}

// text with every run of a number ("-" then digits and points) replaced by N.
std::string numbers_as_n(const std::string& text) {
    // A point counts as a number byte, so a lone "." also becomes N. A "-" with no number byte
    // after it is copied as it is.
    const auto number_byte = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    std::string out;
    for (std::size_t k = 0; k < text.size();) {
        // A leading '-' joins the number only if a digit or point follows. For example, "M1 2l3-4"
        // gives "MN NlNN", with "-4" becoming a single N.
        std::size_t end = k + (text[k] == '-' ? 1 : 0);
        const std::size_t digits = end;
        while (end < text.size() && number_byte(text[end])) {
            ++end;
        }
        if (end > digits) {
            out += 'N';
            k = end;
        } else {
            out += text[k++];
        }
    }
    return out;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

chart_series line_of(std::vector<chart_point> points, std::string label = "line",
                     bool markers = false) {
    // A series with the given label and points. markers goes into the last member of the style,
    // the same place as the false in the test rule's style.
    return {std::move(label), {"#000000", 1.0, "", markers}, {std::move(points)}};
}

// One run's outcome. files holds both the inputs given to the run and the outputs it wrote.
struct page_run {
    run_result result;
    std::string transcript;
    memory_files files;
};

// The section of the page with this id, from its start to its end; empty when none.
std::string section_of(const std::string& page, const std::string& id) {
    // When there is no "</section>" after the start, find returns npos and substr takes the rest
    // of the page.
    const std::size_t start = page.find("<section id=\"" + id + "\"");
    if (start == std::string::npos) {
        return "";
    }
    return page.substr(start, page.find("</section>", start) - start);
}

// The lines of a transcript, without the blanks around them.
std::vector<std::string> transcript_lines(const std::string& transcript) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < transcript.size()) {
        std::size_t end = transcript.find('\n', at);
        end = end == std::string::npos ? transcript.size() : end;
        const std::string line = transcript.substr(at, end - at);
        // Only blanks are trimmed, so tabs and '\r' stay. Lines holding nothing but blanks are
        // dropped.
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos) {
            lines.push_back(line.substr(first, line.find_last_not_of(' ') - first + 1));
        }
        at = end + 1;
    }
    return lines;
}

duration hours(double value) {
    return {value, time_unit::h};
}

page_run run_examples(run_settings settings, const std::string& list =
                                                 "navmat.psd\t0.25\n"
                                                 "qualification.psd\t0.75\n") {
    // Every run gets both tables and the default list. The table with markup characters and byte
    // 0xff is read only when a list names it.
    page_run r;
    r.files.inputs["mission.lst"] = list;
    r.files.inputs["navmat.psd"] = "20\t0.01\n80\t0.04\n350\t0.04\n2000\t0.007\n";
    r.files.inputs["qualification.psd"] = "20\t0.026\n50\t0.16\n800\t0.16\n2000\t0.026\n";
    r.files.inputs["a<b>&c\xff.psd"] = "20\t0.01\n2000\t0.01\n";
    auto state = std::make_unique<run_state>();
    r.result = run_core(
        *state, "mission.lst", settings, r.files,
        [&](std::string_view text) { r.transcript += text; },
        [] {
            // Every prompt is answered with "out.psd". This is why a page named "out.psd" collides
            // with the run's output.
            return prompt_answer{token_status::read, "out.psd"};
        });
    return r;
}

}  // namespace

TEST(page_test, markup_text_shows_any_bytes_as_text) {
    const struct {
        std::string in;
        std::string out;
    } rows[] = {
        {"plain.psd", "plain.psd"},
        {"a<b>&c", "a&lt;b&gt;&amp;c"},
        {"\"'", "&quot;&#39;"},
        {"\t\n\r", "&#9;&#10;&#13;"},
        {"\x01\x7f", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"caf\xe9", "caf\xEF\xBF\xBD"},                            // Latin-1
        {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xf4\x90\x80\x80", std::string(4, 'x')},                 // beyond U+10FFFF
        {"\xe2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut short
        {"\xe2\x82<", "\xEF\xBF\xBD\xEF\xBF\xBD&lt;"},
    };
    // Each invalid byte becomes one replacement sequence of its own. A cut-short sequence gives
    // one per byte, and the "<" after it is still escaped.
    for (const auto& row : rows) {
        std::string want = row.out;
        // Four 'x' stand for four replacement sequences, one for each byte of the sequence beyond
        // U+10FFFF.
        if (want == std::string(4, 'x')) {
            want.clear();
            for (int i = 0; i < 4; ++i) {
                want += "\xEF\xBF\xBD";
            }
        }
        EXPECT_EQ(markup_text(row.in), want) << row.in;
    }
}

TEST(page_test, the_axes_fit_the_data_and_label_decades_and_2_5_steps) {
    chart c;
    c.x_label = "Frequency (Hz)";
    c.y_label = "PSD";
    c.series.push_back(line_of({{20, 0.01}, {80, 0.04}, {350, 0.04}, {2000, 0.007}}));
    // Log axes by default. The texts come out as x ticks in 1-2-5 steps over 20 to 2000, then y
    // ticks, then the axis labels, then the legend's label.
    const std::vector<std::string> texts = texts_of(svg_chart(c));
    const std::vector<std::string> want = {"20",   "50",   "100",  "200",
                                           "500",  "1000", "2000", "0.005",
                                           "0.01", "0.02", "0.05", "Frequency (Hz)",
                                           "PSD",  "line"};
    EXPECT_EQ(texts, want);
}

TEST(page_test, a_linear_axis_holds_its_rules_and_steps_by_1_2_5) {
    chart c;
    // A linear y axis. The ticks step by 0.02 from 0.98 to 1.10 around data from 1.02 to 1.08, and
    // the rule at 1.0 lies inside that range with its label.
    c.log_y = false;
    c.rules.push_back({1.0, "test = mission", {"#555555", 1.0, "8 5", false}});
    c.series.push_back(line_of({{10, 1.02}, {100, 1.05}, {1000, 1.08}}));
    const std::vector<std::string> texts = texts_of(svg_chart(c));
    const std::vector<std::string> want = {
        "10",   "20",   "50",   "100",  "200",  "500", "1000", "0.98",           "1.00",
        "1.02", "1.04", "1.06", "1.08", "1.10", "",    "",     "test = mission", "line"};
    EXPECT_EQ(texts, want);
}

// A line straight on log-log axes is drawn through its ends alone, however many points
// it has; points an axis cannot show break it; markers stay at every point.
TEST(page_test, lines_are_drawn_through_the_points_they_need) {
    std::vector<chart_point> straight;
    // y = 1e-3·x is a straight line on log-log axes. All 2000 points therefore reduce to one move
    // and one relative line.
    for (int hz = 1; hz <= 2000; ++hz) {
        straight.push_back({static_cast<double>(hz), 1e-3 * hz});
    }
    chart c;
    c.series.push_back(line_of(straight));
    const std::string svg = svg_chart(c);
    const std::string path = unfilled_path(svg, "M");
    ASSERT_FALSE(path.empty());
    // Numbers are masked, so only the shape counts: "M" x y, then "l" dx dy with a negative dy.
    EXPECT_EQ(numbers_as_n(path), "MN NlNN");

    chart broken;
    // y = 0 and NaN cannot be shown on a log axis. They split the line into three runs, 10–20, 40
    // and 60–70, each starting with M.
    broken.series.push_back(
        line_of({{10, 1}, {20, 2}, {30, 0}, {40, 4}, {50, std::nan("")}, {60, 6}, {70, 7}},
                "broken", true));
    const std::string svg2 = svg_chart(broken);
    const std::string line = unfilled_path(svg2);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(count_of(line, "M"), 3u);
    // 5 points shown, and the legend's own marker.
    EXPECT_EQ(count_of(svg2, "h6v6h-6z"), 6u);
    // A chart is written on a single line. A chart with no series gives an empty string.
    EXPECT_EQ(svg2.find('\n'), std::string::npos);
    EXPECT_EQ(svg_chart(chart{}), "");

    // Values at the ends of the doubles' range are drawn outside a frame fitted to the rest.
    chart extremes;
    // 5e-324 and 1.7e308 are near the smallest and largest doubles. The labels show a frame fitted
    // to the middle values, and no "nan" may reach the SVG.
    extremes.series.push_back(line_of({{1, 5e-324}, {2, 1e-3}, {3, 1e-2}, {4, 1.7e308}}));
    const std::string drawn = svg_chart(extremes);
    const std::vector<std::string> want = {"2",    "5",    "0.0005", "0.001", "0.002", "0.005",
                                           "0.01", "0.02", "",       "",      "line"};
    EXPECT_EQ(texts_of(drawn), want);
    EXPECT_EQ(drawn.find("nan"), std::string::npos);
}

TEST(page_test, the_date_line_is_utc_and_follows_source_date_epoch) {
    const struct {
        const char* epoch;
        std::int64_t now;
        std::string date;
    } rows[] = {
        {nullptr, 0, "1970-01-01 00:00 UTC"},
        {nullptr, 951'782'400 + 86'399, "2000-02-29 23:59 UTC"},
        {"1765584000", 0, "2025-12-13 00:00 UTC"},
        {"253402300799", 0, "9999-12-31 23:59 UTC"},
        {"253402300800", 86'400, "1970-01-02 00:00 UTC"},  // beyond 9999: now
        {"-1", 86'400, "1970-01-02 00:00 UTC"},
        {"+5", 86'400, "1970-01-02 00:00 UTC"},
        {"12abc", 86'400, "1970-01-02 00:00 UTC"},
        {"", 86'400, "1970-01-02 00:00 UTC"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(page_date_text(row.epoch, row.now), row.date) << (row.epoch ? row.epoch : "");
    }
}

// Against a plain calendar counted day by day from 1970 to 2500.
TEST(page_test, utc_dates_agree_with_a_calendar_counted_day_by_day) {
    // A calendar counted with the Gregorian leap rule. 12:34:59 each day checks that the seconds
    // are cut off rather than rounded up to 12:35.
    int year = 1970;
    int month = 1;
    int day = 1;
    for (std::int64_t days = 0; year < 2500; ++days) {
        char want[64];
        std::snprintf(want, sizeof want, "%04d-%02d-%02d 12:34 UTC", year, month, day);
        ASSERT_EQ(utc_date_text(days * 86'400 + 12 * 3600 + 34 * 60 + 59), want);
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const int lengths[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (++day > lengths[month - 1]) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
}

TEST(page_test, the_page_holds_every_section_and_no_line_end) {
    run_settings settings;
    settings.breakpoints_name = "spec.psd";
    settings.damage_name = "damage.txt";
    // HTML name, SVG name, title, units and a fixed date line, so the page does not depend on the
    // clock.
    settings.page = {"page.html", "chart.svg", "Test & <report>", "g", "2025-12-13 00:00 UTC"};
    const page_run r = run_examples(settings);
    ASSERT_EQ(r.result.exit_status, 0);
    const std::string& page = r.files.outputs.at("page.html");
    const std::string& svg = r.files.outputs.at("chart.svg");
    // The page holds no CR or LF at all.
    EXPECT_EQ(page.find('\n'), std::string::npos);
    EXPECT_EQ(page.find('\r'), std::string::npos);
    // The title is escaped, and the units "g" appear in the PSD axis label and the rms line.
    for (const char* part :
         {"<title>Test &amp; &lt;report&gt;</title>", "<p class=\"date\">2025-12-13 00:00 UTC</p>",
          "id=\"settings\"", "id=\"inputs\"", "id=\"result\"", "id=\"breakpoint-table\"",
          "id=\"damage\"", "<td class=\"n\">+5.90</td>", "PSD (g\xC2\xB2/Hz)", "13.2 g rms",
          "damage ratio equivalent / mission (Q = 10, b = 4): least 1 at 163 Hz, greatest 1.001 "
          "at 20 Hz"}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    // This run gives the page two charts. The first one is the main chart.
    EXPECT_EQ(count_of(page, "<svg"), 2u);
    // The SVG file is the page's main chart with its title.
    const std::string main_chart =
        page.substr(page.find("<svg"), page.find("</svg>") - page.find("<svg"));
    EXPECT_EQ(count_of(svg, "<path"), count_of(main_chart, "<path"));
    EXPECT_NE(svg.find("<title>Test &amp; &lt;report&gt;</title>"), std::string::npos);
}

// A failed run's page says why and shows what was read; names and messages as text.
TEST(page_test, a_failed_run_gets_its_page_with_the_failure) {
    run_settings settings;
    settings.page.html_name = "page.html";
    settings.page.svg_name = "chart.svg";
    // The list names the odd-named table and a table that does not exist, so the run fails after
    // reading one table.
    const page_run r = run_examples(settings, "a<b>&c\xff.psd 0.5\nmissing.psd 0.5\n");
    EXPECT_EQ(r.result.exit_status, 1);
    const std::string& page = r.files.outputs.at("page.html");
    // A failed run writes no chart file, but it still writes its page with the failure and the
    // table that was read.
    EXPECT_EQ(r.files.outputs.count("chart.svg"), 0u);
    EXPECT_NE(page.find("<pre>Failed to open file: missing.psd</pre>"), std::string::npos);
    EXPECT_NE(page.find("<td>a&lt;b&gt;&amp;c\xEF\xBF\xBD.psd</td>"), std::string::npos);
    EXPECT_NE(page.find("No equivalent PSD was formed."), std::string::npos);
}

// The page joins the rule that every file a run names is a file of its own.
TEST(page_test, the_page_never_replaces_a_file_of_the_run) {
    run_settings settings;
    // The page is given the same name as the prompt's answer, "out.psd".
    settings.page.html_name = "out.psd";
    const page_run r = run_examples(settings);
    EXPECT_EQ(r.result.exit_status, 1);
    EXPECT_EQ(r.result.failure,
              "\n the output 'out.psd' and --html 'out.psd' name the same file: nothing is "
              "written \n");
    // The clash is found before anything is written, so neither file appears.
    EXPECT_EQ(r.files.outputs.count("out.psd"), 0u);
}

// Every warning the transcript prints is on the page, in the part it concerns: a table's
// in its row of the inputs, the breakpoints', the extreme response check's and the
// synthesis' in their sections, the others with the result.
TEST(page_test, every_warning_appears_where_it_belongs) {
    run_settings harsh;
    harsh.breakpoints_name = "spec.psd";
    harsh.max_breakpoints = 2;
    harsh.damage_name = "damage.txt";
    harsh.test_duration = hours(8);
    harsh.ers_name = "ers.txt";
    harsh.ers_margin_db = 0.01;
    harsh.page.html_name = "page.html";
    // silent starts as a copy of harsh, then switches to FDS synthesis and drops the breakpoints.
    run_settings silent = harsh;
    silent.synthesis = synthesis_method::fds;
    silent.breakpoints_name.clear();
    silent.max_breakpoints = 0;
    const struct {
        const char* what;
        run_settings settings;
        std::string list;
    } cases[] = {
        {"ratios far above 1, a negative one, a count no tolerance meets", harsh,
         "navmat.psd\t-0.25\nqualification.psd\t4\n"},
        {"every ratio 0: nothing to synthesise", silent, "navmat.psd\t0\nqualification.psd\t0\n"},
    };
    std::vector<warning_kind> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const page_run r = run_examples(c.settings, c.list);
        ASSERT_EQ(r.result.exit_status, written_with_warnings) << r.transcript;
        const std::string& page = r.files.outputs.at("page.html");
        // The run's own warnings go to the section for their kind, and "result" takes all others.
        // section_of gives "" for a missing id, so a warning on a missing section fails the check.
        for (const run_warning& w : r.result.warnings) {
            seen.push_back(w.kind);
            const char* id = "result";
            switch (w.kind) {
                case warning_kind::breakpoint_count:
                case warning_kind::tolerance_above_limit:
                case warning_kind::steep_segment:
                case warning_kind::breakpoint_gap:
                case warning_kind::zero_hz_left_out:
                    id = "breakpoints";
                    break;
                case warning_kind::ers_above_mission:
                case warning_kind::ers_below_mission:
                    id = "ers";
                    break;
                default:
                    break;
            }
            // The page holds escaped text, so the warning is escaped before the search.
            EXPECT_NE(section_of(page, id).find(markup_text(w.text)), std::string::npos)
                << id << ": " << w.text;
        }
        for (const file_result& file : r.result.files) {
            for (const run_warning& w : file.warnings) {
                seen.push_back(w.kind);
                // Warnings about one table belong in the inputs section.
                EXPECT_NE(section_of(page, "inputs-section").find(markup_text(w.text)),
                          std::string::npos)
                    << w.text;
            }
        }
        // And, read from the transcript alone, every line that warns.
        for (const std::string& line : transcript_lines(r.transcript)) {
            // Any transcript line that starts with "warning:", after trimming, must also appear on
            // the page, escaped.
            if (line.starts_with("warning:")) {
                EXPECT_NE(page.find(markup_text(line)), std::string::npos) << line;
            }
        }
    }
    // Across both cases, each of these six kinds must have occurred at least once, so the cases
    // keep covering them.
    for (const warning_kind kind :
         {warning_kind::negative_time_ratio, warning_kind::over_mission,
          warning_kind::ers_above_mission, warning_kind::breakpoint_count,
          warning_kind::all_ratios_zero, warning_kind::synthesis_not_converged}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), kind), seen.end()) << static_cast<int>(kind);
    }
}

// The page states what the transcript states of the mission, the fit, the checks and the
// method, line for line, and names the settings behind them.
TEST(page_test, the_page_carries_the_tailoring_the_fit_and_the_method) {
    run_settings tailored;
    tailored.durations = time_unit::h;
    tailored.test_duration = hours(8);
    tailored.ers_name = "ers.txt";
    tailored.damage_name = "damage.txt";
    tailored.breakpoints_name = "spec.psd";
    tailored.free_fit = true;
    tailored.envelope_octaves = 1.0 / 6.0;
    tailored.envelope_text = "1/6";
    tailored.max_slope_db_per_octave = 24;
    tailored.page.html_name = "page.html";
    tailored.page.units = "g";
    run_settings synthesised;
    synthesised.synthesis = synthesis_method::fds;
    synthesised.quality_factor = 25;
    synthesised.page.html_name = "page.html";
    const struct {
        const char* what;
        run_settings settings;
        std::string list;
        std::vector<std::string> parts;
        std::size_t charts;
    } cases[] = {
        {"hours of a mission, the free fit, the damage and ERS checks",
         tailored,
         "navmat.psd\t2\nqualification.psd\t6\n",
         {"<th>Duration</th>", "<td class=\"n\">2 h</td>", "<td class=\"n\">6 h</td>",
          "<th>Durations</th><td>the list gives each table&#39;s duration in h; the test lasts 8 "
          "h</td>",
          "<th>Method</th><td>pointwise: psd_eq = (sum of ratio x PSD^(b/2))^(2/b), b = 4</td>",
          "<th>Breakpoints</th><td>free fit, tolerance 0.5 dB, envelope 1/6 octave (peak hold), "
          "slope limit 24 dB/octave</td>",
          "<th>Quality factor Q</th><td>10 (damage check; extreme response check, margin 1 "
          "dB)</td>",
          "ERS table ers.txt", "peak-hold envelope (1/6 octave)", ">+1 dB</text>", ">-1 dB</text>",
          "ERS ratio, test / mission (dB)"},
         3},
        {"the FDS synthesis",
         synthesised,
         "navmat.psd\t0.25\nqualification.psd\t0.75\n",
         {"<th>Method</th><td>FDS synthesis: the PSD whose fatigue damage on an oscillator of Q "
          "= 25 at every natural frequency of the output is the mission&#39;s (b = 4)</td>",
          "<th>Quality factor Q</th><td>25 (synthesis)</td>", "(FDS synthesis, Q = 25, out.psd)"},
         1},
    };
    const char* const stated[] = {"mission ",      "breakpoints (",  "largest excess",
                                  "slope limit",   "breakpoint rms", "damage ratio",
                                  "outside ",      "ERS ratio",      "FDS synthesis",
                                  "damage within", "PSDeq rms"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const page_run r = run_examples(c.settings, c.list);
        // Only exit status 1 fails the check, so a run written with warnings still passes.
        ASSERT_NE(r.result.exit_status, 1) << r.transcript;
        const std::string& page = r.files.outputs.at("page.html");
        EXPECT_EQ(page.find('\n'), std::string::npos);
        for (const std::string& part : c.parts) {
            EXPECT_NE(page.find(part), std::string::npos) << part;
        }
        std::size_t lines = 0;
        // Lines starting with any of the stated prefixes must appear on the page, escaped. Lines
        // starting "PSDeq rms" are left out of this check.
        for (const std::string& line : transcript_lines(r.transcript)) {
            for (const char* start : stated) {
                if (line.starts_with(start) && !line.starts_with("PSDeq rms")) {
                    ++lines;
                    EXPECT_NE(page.find(markup_text(line)), std::string::npos) << line;
                }
            }
        }
        // At least four lines must have matched, so the loop cannot pass without checking
        // anything.
        EXPECT_GE(lines, 4u);
        // Three charts with the damage and ERS checks, and one with the FDS synthesis.
        EXPECT_EQ(count_of(page, "<svg"), c.charts);
    }
}

// After a failure the page replaces an earlier page, never another file: the run may not
// have read a table that is named after it.
TEST(page_test, a_page_after_a_failure_replaces_only_a_page) {
    run_settings settings;
    settings.page.html_name = "page.html";
    page_run first = run_examples(settings);
    ASSERT_EQ(first.result.exit_status, 0);
    // starts_as_page accepts this program's page and rejects another HTML page.
    EXPECT_TRUE(starts_as_page(first.files.outputs.at("page.html")));
    EXPECT_FALSE(starts_as_page("<!DOCTYPE html><html><body>mine</body></html>"));
    const struct {
        const char* what;
        std::string existing;
        bool replaced;
    } cases[] = {
        {"an earlier page", first.files.outputs.at("page.html"), true},
        {"the start of an earlier page", first.files.outputs.at("page.html").substr(0, 120), true},
        {"a page of another program", "<!DOCTYPE html><html><body>mine</body></html>", false},
        {"a table", "20\t0.01\n2000\t0.01\n", false},
        {"an empty file", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        page_run r;
        // missing.psd makes the run fail. A file named page.html already exists among the inputs.
        r.files.inputs["mission.lst"] = "navmat.psd\t0.5\nmissing.psd\t0.5\n";
        r.files.inputs["navmat.psd"] = "20\t0.01\n80\t0.04\n350\t0.04\n2000\t0.007\n";
        r.files.inputs["page.html"] = c.existing;
        auto state = std::make_unique<run_state>();
        r.result = run_core(
            *state, "mission.lst", settings, r.files,
            [&](std::string_view text) { r.transcript += text; },
            [] {
                return prompt_answer{token_status::read, "out.psd"};
            });
        EXPECT_EQ(r.result.exit_status, 1);
        // The page is written only over a file that starts as a page of this program.
        EXPECT_EQ(r.files.outputs.count("page.html") != 0, c.replaced);
        // On refusal, this message is printed in the transcript and also ends the run's failure
        // text.
        const std::string refused =
            "\n Failed to write file: page.html: it exists and is not a page of this program \n";
        EXPECT_EQ(r.transcript.find(refused) != std::string::npos, !c.replaced) << r.transcript;
        EXPECT_EQ(r.result.failure.ends_with(refused), !c.replaced);
    }
}

}  // namespace corvadel
