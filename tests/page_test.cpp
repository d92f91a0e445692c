// The test report page, its chart module and its date line, in-process.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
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
    std::vector<std::string> found;
    const std::regex text("<text[^>]*>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator();
         ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

chart_series line_of(std::vector<chart_point> points, std::string label = "line",
                     bool markers = false) {
    return {std::move(label), {"#000000", 1.0, "", markers}, {std::move(points)}};
}

struct page_run {
    run_result result;
    std::string transcript;
    memory_files files;
};

page_run run_examples(run_settings settings, const std::string& list =
                                                 "navmat.psd\t0.25\n"
                                                 "qualification.psd\t0.75\n") {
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
    for (const auto& row : rows) {
        std::string want = row.out;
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
    const std::vector<std::string> texts = texts_of(svg_chart(c));
    const std::vector<std::string> want = {"20",   "50",   "100",  "200",
                                           "500",  "1000", "2000", "0.005",
                                           "0.01", "0.02", "0.05", "Frequency (Hz)",
                                           "PSD",  "line"};
    EXPECT_EQ(texts, want);
}

TEST(page_test, a_linear_axis_holds_its_rules_and_steps_by_1_2_5) {
    chart c;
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
    for (int hz = 1; hz <= 2000; ++hz) {
        straight.push_back({static_cast<double>(hz), 1e-3 * hz});
    }
    chart c;
    c.series.push_back(line_of(straight));
    const std::string svg = svg_chart(c);
    const std::smatch m = [&] {
        std::smatch found;
        std::regex_search(svg, found, std::regex("<path d=\"(M[^\"]*)\" fill=\"none\""));
        return found;
    }();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(std::regex_replace(m[1].str(), std::regex("-?[0-9.]+"), "N"), "MN NlNN");

    chart broken;
    broken.series.push_back(
        line_of({{10, 1}, {20, 2}, {30, 0}, {40, 4}, {50, std::nan("")}, {60, 6}, {70, 7}},
                "broken", true));
    const std::string svg2 = svg_chart(broken);
    std::smatch line;
    ASSERT_TRUE(std::regex_search(svg2, line, std::regex("<path d=\"([^\"]*)\" fill=\"none\"")));
    EXPECT_EQ(count_of(line[1].str(), "M"), 3u);
    // 5 points shown, and the legend's own marker.
    EXPECT_EQ(count_of(svg2, "h6v6h-6z"), 6u);
    EXPECT_EQ(svg2.find('\n'), std::string::npos);
    EXPECT_EQ(svg_chart(chart{}), "");

    // Values at the ends of the doubles' range are drawn outside a frame fitted to the rest.
    chart extremes;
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
    settings.page = {"page.html", "chart.svg", "Test & <report>", "g", "2025-12-13 00:00 UTC"};
    const page_run r = run_examples(settings);
    ASSERT_EQ(r.result.exit_status, 0);
    const std::string& page = r.files.outputs.at("page.html");
    const std::string& svg = r.files.outputs.at("chart.svg");
    EXPECT_EQ(page.find('\n'), std::string::npos);
    EXPECT_EQ(page.find('\r'), std::string::npos);
    for (const char* part :
         {"<title>Test &amp; &lt;report&gt;</title>", "<p class=\"date\">2025-12-13 00:00 UTC</p>",
          "id=\"settings\"", "id=\"inputs\"", "id=\"result\"", "id=\"breakpoint-table\"",
          "id=\"damage\"", "<td class=\"n\">+5.90</td>", "PSD (g\xC2\xB2/Hz)", "13.2 g rms",
          "damage ratio equivalent / mission (Q = 10, b = 4): least 1 at 163 Hz, greatest 1.001 "
          "at 20 Hz"}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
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
    const page_run r = run_examples(settings, "a<b>&c\xff.psd 0.5\nmissing.psd 0.5\n");
    EXPECT_EQ(r.result.exit_status, 1);
    const std::string& page = r.files.outputs.at("page.html");
    EXPECT_EQ(r.files.outputs.count("chart.svg"), 0u);
    EXPECT_NE(page.find("<pre>Failed to open file: missing.psd</pre>"), std::string::npos);
    EXPECT_NE(page.find("<td>a&lt;b&gt;&amp;c\xEF\xBF\xBD.psd</td>"), std::string::npos);
    EXPECT_NE(page.find("No equivalent PSD was formed."), std::string::npos);
}

// The page joins the rule that every file a run names is a file of its own.
TEST(page_test, the_page_never_replaces_a_file_of_the_run) {
    run_settings settings;
    settings.page.html_name = "out.psd";
    const page_run r = run_examples(settings);
    EXPECT_EQ(r.result.exit_status, 1);
    EXPECT_EQ(r.result.failure,
              "\n the output 'out.psd' and --html 'out.psd' name the same file: nothing is "
              "written \n");
    EXPECT_EQ(r.files.outputs.count("out.psd"), 0u);
}

}  // namespace corvadel
