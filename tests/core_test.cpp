// The run core in-process: files in memory, the transcript and the result as data.
#include "core/run_core.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/memory_files.hpp"
#include "core/report.hpp"
#include "io/number_format.hpp"
#include "io/psd_reader.hpp"
#include "spectrum/tailoring.hpp"

namespace corvadel {

namespace {

struct core_run {
    run_result result;
    std::string transcript;
};

core_run run_list(run_state& state, memory_files& files, const run_settings& settings = {},
                  const std::string& output = "out.psd") {
    core_run r;
    r.result = run_core(
        state, "mission.lst", settings, files, [&](std::string_view text) { r.transcript += text; },
        [&] {
            return prompt_answer{token_status::read, output};
        });
    return r;
}

memory_files examples() {
    memory_files files;
    files.inputs["mission.lst"] = "navmat.psd\t0.25\nqualification.psd\t0.75\n";
    files.inputs["navmat.psd"] = "20\t0.01\n80\t0.04\n350\t0.04\n2000\t0.007\n";
    files.inputs["qualification.psd"] = "20\t0.026\n50\t0.16\n800\t0.16\n2000\t0.026\n";
    return files;
}

}  // namespace

// A state that ran before gives what a fresh one gives: nothing relies on zeroed memory.
TEST(core_test, a_reused_state_gives_a_fresh_states_result) {
    auto used = std::make_unique<run_state>();
    memory_files wide;
    wide.inputs["mission.lst"] = "a.psd 1\nb.psd 1\n";
    wide.inputs["a.psd"] = "5 1\n3000 1\n";
    wide.inputs["b.psd"] = "5 2\n3000 2\n";
    run_list(*used, wide);

    memory_files narrow;
    narrow.inputs["mission.lst"] = "c.psd 0.5\nd.psd 0.5\n";
    narrow.inputs["c.psd"] = "100 0.5\n200 0.5\n";
    narrow.inputs["d.psd"] = "10 0.5\n1000 0.5\n";
    memory_files narrow_again = narrow;
    const core_run again = run_list(*used, narrow);
    const core_run fresh = run_list(*std::make_unique<run_state>(), narrow_again);
    EXPECT_EQ(again.transcript, fresh.transcript);
    EXPECT_EQ(again.result.psd_eq, fresh.result.psd_eq);
    EXPECT_EQ(narrow.outputs["out.psd"], narrow_again.outputs["out.psd"]);
    // c.psd counts 0 outside 100 .. 200 Hz: sqrt(0.5 * 0.25) below and above.
    EXPECT_EQ(fresh.result.psd_eq[50], std::sqrt(0.5 * 0.25));
    EXPECT_EQ(fresh.result.psd_eq[150], 0.5);
}

TEST(core_test, the_result_as_data) {
    auto state = std::make_unique<run_state>();
    memory_files files = examples();
    const core_run r = run_list(*state, files);
    ASSERT_EQ(r.result.files.size(), 2u);
    EXPECT_EQ(r.result.files[0].name, "navmat.psd");
    EXPECT_EQ(r.result.files[0].time_ratio, 0.25);
    EXPECT_EQ(r.result.files[0].points, 4);
    EXPECT_EQ(r.result.files[1].file_band.first, 20);
    EXPECT_EQ(r.result.files[1].file_band.last, 2000);
    EXPECT_NE(r.transcript.find("\n rms = " + format_g(r.result.files[0].rms, report_format)),
              std::string::npos);
    EXPECT_EQ(r.result.exit_status, 0);
    EXPECT_TRUE(r.result.failure.empty());
    EXPECT_TRUE(r.result.key_wait);
    // At 50 Hz navmat is 0.025 (a straight log-log line from 0.01 at 20 Hz to 0.04 at 80),
    // qualification 0.16: sqrt(0.25 * 0.025^2 + 0.75 * 0.16^2).
    EXPECT_NEAR(r.result.psd_eq[50], std::sqrt(0.25 * 0.025 * 0.025 + 0.75 * 0.16 * 0.16), 1e-15);
    EXPECT_TRUE(
        r.transcript.ends_with("\n PSDeq rms=" + format_g(r.result.psd_eq_rms, report_format) +
                               " \n\n Press any key to exit.\n\n"));
}

// Failures carry their message; the key wait belongs only to those that print its prompt.
TEST(core_test, failures_as_data) {
    struct failing {
        std::string list;
        std::string table;
        std::string failure;
        bool key_wait;
    };
    const failing cases[] = {
        {"a.psd 1\n", "10 1\n20 0\n",
         "\n ar error \n a.psd line 2: amplitude missing or not greater than 0 \n", false},
        {"missing.psd 1\n", "", "\n Failed to open file: missing.psd \n", true},
        {"a.psd 1\n", "10 1e-30\n20 1e-30\n", "\n Error \n a.psd: the rms is below 1e-10 \n",
         false},
        {"sub/a.psd 1\n", "", "\n Failed to open file: sub/a.psd \n", true},
    };
    for (const failing& c : cases) {
        auto state = std::make_unique<run_state>();
        memory_files files;
        files.inputs["mission.lst"] = c.list;
        files.inputs["a.psd"] = c.table;
        const core_run r = run_list(*state, files);
        EXPECT_EQ(r.result.failure, c.failure);
        EXPECT_EQ(r.result.exit_status, 1);
        EXPECT_EQ(r.result.key_wait, c.key_wait);
        EXPECT_EQ(r.transcript.ends_with("\n Press any key to exit.\n\n"), c.key_wait);
        EXPECT_TRUE(files.outputs.empty());
    }
}

// The report holds what the transcript prints, as numbers at full precision.
TEST(core_test, the_report_matches_the_result) {
    auto state = std::make_unique<run_state>();
    memory_files files = examples();
    run_settings settings;
    settings.report_name = "report.json";
    const core_run r = run_list(*state, files, settings);
    const nlohmann::json report = nlohmann::json::parse(files.outputs.at("report.json"));
    EXPECT_EQ(report["program"], "corvadel");
    EXPECT_EQ(report["report_version"], 1);
    EXPECT_EQ(report["list"], "mission.lst");
    EXPECT_EQ(report["options"]["fatigue_exponent"], 4.0);
    EXPECT_EQ(report["options"]["band"], "last");
    ASSERT_EQ(report["files"].size(), 2u);
    EXPECT_EQ(report["files"][1]["name"], "qualification.psd");
    EXPECT_EQ(report["files"][1]["rms"].get<double>(), r.result.files[1].rms);
    EXPECT_EQ(report["files"][0]["band"], nlohmann::json::array({20, 2000}));
    EXPECT_EQ(report["result"]["rms"].get<double>(), r.result.psd_eq_rms);
    EXPECT_EQ(report["result"]["output"], "out.psd");
    const nlohmann::json& psd_eq = report["result"]["psd_eq"];
    ASSERT_EQ(psd_eq.size(), 1981u);
    for (const nlohmann::json& pair : psd_eq) {
        const int k = pair[0].get<int>();
        ASSERT_EQ(pair[1].get<double>(), r.result.psd_eq[k]) << k;
    }
    EXPECT_TRUE(report["failure"].is_null());
    EXPECT_EQ(report["exit_status"], 0);

    // After a failure: what was known, the failure, the status; values that are not
    // finite as strings.
    memory_files failing;
    failing.inputs["mission.lst"] = "a.psd nan\nb.psd 1\n";
    failing.inputs["a.psd"] = "10 1\n20 1\n";
    failing.inputs["b.psd"] = "10 1\n";
    run_list(*state, failing, settings);
    const nlohmann::json failed = nlohmann::json::parse(failing.outputs.at("report.json"));
    EXPECT_EQ(failed["files"][0]["time_ratio"], "nan");
    EXPECT_EQ(failed["files"][1]["points"], 1);
    EXPECT_EQ(failed["result"], nullptr);
    EXPECT_EQ(failed["failure"], "\n Error \n b.psd: the rms is below 1e-10 \n");
    EXPECT_EQ(failed["exit_status"], 1);

    // A report that cannot be written fails the run, after the result.
    memory_files unwritable = examples();
    unwritable.unwritable.insert("report.json");
    const core_run lost = run_list(*state, unwritable, settings);
    EXPECT_EQ(lost.result.exit_status, 1);
    EXPECT_TRUE(unwritable.outputs.count("out.psd"));
    EXPECT_TRUE(lost.transcript.ends_with(
        "\n Failed to write file: report.json \n\n Press any key to exit.\n\n"));
}

// --band all: the union of the tables' bands, each table 0 outside its own; the warning
// names only what lies beyond 0 .. 2,000 Hz.
TEST(core_test, band_all_spans_every_table) {
    auto state = std::make_unique<run_state>();
    memory_files files;
    files.inputs["mission.lst"] = "wide.psd 0.5\nnarrow.psd 0.5\n";
    files.inputs["wide.psd"] = "5 0.04\n3000 0.04\n";
    files.inputs["narrow.psd"] = "100 0.16\n500 0.16\n";
    run_settings settings;
    settings.band = band_mode::all;
    const core_run r = run_list(*state, files, settings);
    EXPECT_EQ(r.result.result_band.first, 5);
    EXPECT_EQ(r.result.result_band.last, 2000);
    // Flat tables resample to their value within a few units in the last place.
    EXPECT_NEAR(r.result.psd_eq[5], std::sqrt(0.04 * 0.04 * 0.5), 1e-16);
    EXPECT_NEAR(r.result.psd_eq[300], std::sqrt(0.04 * 0.04 * 0.5 + 0.16 * 0.16 * 0.5), 1e-16);
    EXPECT_NEAR(r.result.psd_eq[2000], std::sqrt(0.04 * 0.04 * 0.5), 1e-16);
    EXPECT_NE(r.transcript.find("\n\n warning: wide.psd reaches beyond 5 to 2000 Hz, the range "
                                "of the output \n\n band all: the equivalent PSD spans every "
                                "table, 5 to 2000 Hz \n\n\n\n Enter the name"),
              std::string::npos);
    EXPECT_EQ(r.result.files[1].warnings.size(), 0u);
    EXPECT_EQ(r.result.files[0].warnings.size(), 1u);

    // The default: the last table's band.
    const core_run last = run_list(*state, files);
    EXPECT_EQ(last.result.result_band.first, 100);
    EXPECT_EQ(last.result.result_band.last, 500);
    EXPECT_EQ(last.result.psd_eq[50], 0.0);
}

// The breakpoint specification through a whole run: a table that is straight segments
// comes back as its own points, in the file, the result and the report; a narrow table
// listed first and --band all make a step, and a table with a hole makes a gap.
TEST(core_test, breakpoints_through_a_run) {
    auto state = std::make_unique<run_state>();
    memory_files files;
    files.inputs["mission.lst"] = "navmat.psd 1\n";
    files.inputs["navmat.psd"] = "20\t0.01\n80\t0.04\n350\t0.04\n2000\t0.007\n";
    run_settings settings;
    settings.breakpoints_name = "spec.psd";
    settings.report_name = "report.json";
    const core_run r = run_list(*state, files, settings);
    EXPECT_EQ(files.outputs.at("spec.psd"), "20\t0.01\n80\t0.04\n350\t0.04\n2000\t0.007\n");
    ASSERT_TRUE(r.result.breakpoints.has_value());
    EXPECT_EQ(r.result.breakpoints->points.size(), 4u);
    EXPECT_EQ(r.result.breakpoints->largest_excess_db, 0.0);
    EXPECT_TRUE(r.result.warnings.empty());
    EXPECT_NE(r.transcript.find(" PSDeq rms=   6.059 \n\n breakpoints (tolerance 0.5 dB): 4 \n"),
              std::string::npos);
    EXPECT_NE(r.transcript.find(" breakpoint rms=   6.059, +0.0 % over PSDeq rms \n\n Press any"),
              std::string::npos);
    const nlohmann::json report = nlohmann::json::parse(files.outputs.at("report.json"));
    EXPECT_EQ(report["options"]["tolerance_db"], 0.5);
    EXPECT_EQ(report["breakpoints"]["points"][1], nlohmann::json::array({80, 0.04}));

    // A step: the narrow table stops inside the band of all tables.
    memory_files step;
    step.inputs["mission.lst"] = "narrow.psd 1\nwide.psd 1\n";
    step.inputs["narrow.psd"] = "100 1\n500 1\n";
    step.inputs["wide.psd"] = "20 0.001\n2000 0.001\n";
    settings.band = band_mode::all;
    const core_run s = run_list(*state, step, settings);
    ASSERT_EQ(s.result.warnings.size(), 2u);
    EXPECT_EQ(s.result.warnings[0].kind, warning_kind::steep_segment);
    EXPECT_EQ(s.result.warnings[0].line, 99);
    EXPECT_EQ(s.result.warnings[1].kind, warning_kind::steep_segment);
    EXPECT_EQ(s.result.warnings[1].line, 500);

    // A gap: the two tables have no value between 300 and 400 Hz.
    memory_files gap;
    gap.inputs["mission.lst"] = "low.psd 1\nhigh.psd 1\n";
    gap.inputs["low.psd"] = "20 0.01\n300 0.01\n";
    gap.inputs["high.psd"] = "400 0.01\n2000 0.01\n";
    const core_run g = run_list(*state, gap, settings);
    ASSERT_EQ(g.result.warnings.size(), 1u);
    EXPECT_EQ(g.result.warnings[0].kind, warning_kind::breakpoint_gap);
    EXPECT_EQ(g.result.warnings[0].text,
              "warning: the equivalent PSD has no value from 301 to 399 Hz: the breakpoints "
              "stop at 300 Hz and resume at 400 Hz");
    EXPECT_EQ(gap.outputs.at("spec.psd"), "20\t0.01\n300\t0.01\n400\t0.01\n2000\t0.01\n");
}

// Warnings make the status 3 and stay with their file and line; a note leaves it alone.
TEST(core_test, warnings_notes_and_their_status) {
    auto state = std::make_unique<run_state>();
    memory_files files;
    files.inputs["mission.lst"] = "a.psd\n30\nb.psd 90\n";
    files.inputs["a.psd"] = "20 0.01\n2000 0.01\n";
    files.inputs["b.psd"] = "20 0.01\n2000 0.01\n";
    const core_run r = run_list(*state, files);
    EXPECT_EQ(r.result.exit_status, written_with_warnings);
    ASSERT_EQ(r.result.files.size(), 2u);
    EXPECT_EQ(r.result.files[0].list_line, 1);
    EXPECT_EQ(r.result.files[1].list_line, 3);
    ASSERT_EQ(r.result.files[0].warnings.size(), 1u);
    EXPECT_EQ(r.result.files[0].warnings[0].kind, warning_kind::ratio_not_on_its_line);
    EXPECT_EQ(r.result.files[0].warnings[0].line, 1);
    EXPECT_EQ(r.result.notes, std::vector<std::string>{"note: the time ratios add up to 120"});

    memory_files quiet;
    // 1.5 is noted, but lifts the result only 0.88 dB above the tables: no warning.
    quiet.inputs["mission.lst"] = "a.psd 0.5\nb.psd 1\n";
    quiet.inputs["a.psd"] = files.inputs["a.psd"];
    quiet.inputs["b.psd"] = files.inputs["b.psd"];
    const core_run q = run_list(*state, quiet);
    EXPECT_EQ(q.result.exit_status, 0);
    EXPECT_EQ(q.result.notes.size(), 1u);
}

// The damage check through a whole run: two equal tables whose ratios add up to 1 do the
// mission's damage at every f0; a table reaching beyond the output gives the share outside
// and ratios below 1 near its end; with breakpoints both checks are made.
TEST(core_test, the_damage_check_through_a_run) {
    auto state = std::make_unique<run_state>();
    memory_files files;
    files.inputs["mission.lst"] = "a.psd 0.25\nb.psd 0.75\n";
    files.inputs["a.psd"] = "20 0.01\n80 0.04\n350 0.04\n2000 0.007\n";
    files.inputs["b.psd"] = files.inputs["a.psd"];
    run_settings settings;
    settings.damage_name = "damage.txt";
    settings.report_name = "report.json";
    const core_run r = run_list(*state, files, settings);
    ASSERT_TRUE(r.result.damage.has_value());
    ASSERT_EQ(r.result.damage->rows.size(), 1981u);
    for (const damage_row& row : r.result.damage->rows) {
        ASSERT_NEAR(row.ratio, 1.0, 1e-9) << row.f0;
    }
    EXPECT_FALSE(r.result.damage->outside_share.has_value());
    EXPECT_TRUE(files.outputs.at("damage.txt")
                    .starts_with("# f0 (Hz)\tmission damage\tequivalent damage\tratio\tQ = 10\t"
                                 "b = 4\n20\t"));
    const nlohmann::json report = nlohmann::json::parse(files.outputs.at("report.json"));
    EXPECT_EQ(report["damage"]["rows"].size(), 1981u);
    EXPECT_EQ(report["damage"]["rows"][0][4], nullptr);
    EXPECT_EQ(report["options"]["q"], 10.0);

    memory_files wide;
    wide.inputs["mission.lst"] = "wide.psd 1\nlast.psd 1\n";
    wide.inputs["wide.psd"] = "20 0.01\n5000 0.01\n";
    wide.inputs["last.psd"] = "20 0.01\n2000 0.01\n";
    settings.breakpoints_name = "spec.psd";
    const core_run w = run_list(*state, wide, settings);
    ASSERT_TRUE(w.result.damage->outside_share.has_value());
    // wide.psd has 3,000 of its 4,981 bins above 2,000 Hz; last.psd none of its 1,981.
    EXPECT_NEAR(*w.result.damage->outside_share, 3000.0 / (4981.0 + 1981.0), 1e-12);
    EXPECT_LT(w.result.damage->rows.back().ratio, 1.0);
    EXPECT_EQ(w.result.damage->profile_rows.size(), w.result.damage->rows.size());
    EXPECT_NE(w.transcript.find(" outside 20 to 2000 Hz: 43.09 % of the mission's mean square, "
                                "not in the test \n"),
              std::string::npos);
    EXPECT_NE(w.transcript.find("\n damage ratio breakpoints / mission (Q = 10, b = 4): "),
              std::string::npos);
}

// The share of the mission's damage that comes from outside the output, against each table
// read, resampled, cut to the output's band and integrated afresh: whether the run could
// use the cuts it made as the tables were read (every cut reaches as far as 0 .. 2,000 Hz
// allows) or had to cut again once the band was known.
TEST(core_test, the_outside_damage_is_that_of_each_table_cut_to_the_output) {
    auto state = std::make_unique<run_state>();
    auto table = std::make_unique<psd_table>();
    auto grid = std::make_unique<psd_grid>();
    auto work = std::make_unique<resample_work>();
    damage_work damage;
    std::string wide;
    for (int j = 0; j <= 300; ++j) {
        const double f = std::pow(50'000.0, j / 300.0);
        wide +=
            format_g(f, {1, 12}) + " " + format_g(0.01 + 0.004 * std::sin(j * 0.7), {1, 8}) + "\n";
    }
    memory_files tables;
    tables.inputs["wide.psd"] = wide;
    tables.inputs["mid.psd"] = "20 0.01\n300 0.05\n2000 0.01\n";
    tables.inputs["high.psd"] = "2500 0.02\n9000 0.005\n";
    struct row {
        const char* label;
        std::string list;
        band_mode mode;
    };
    for (const row& r : {
             row{"every cut as far as 0 .. 2,000 Hz allows",
                 "wide.psd 0.5\nmid.psd 0.25\nwide.psd 0.25\n", band_mode::last},
             row{"the last table narrower than the first", "wide.psd 0.5\nmid.psd 0.5\n",
                 band_mode::last},
             row{"a table wholly above the output", "mid.psd 0.5\nhigh.psd 0.5\n", band_mode::all},
             row{"from the lowest table up", "mid.psd 1\nhigh.psd 1\nwide.psd 2\n", band_mode::all},
         }) {
        SCOPED_TRACE(r.label);
        memory_files files = tables;
        files.inputs["mission.lst"] = r.list;
        run_settings settings;
        settings.damage_name = "damage.txt";
        settings.band = r.mode;
        const core_run run = run_list(*state, files, settings);
        ASSERT_EQ(run.result.exit_status, 3) << run.transcript;  // warned: beyond the output
        ASSERT_TRUE(run.result.damage->outside_damage_share.has_value());

        const band out = run.result.result_band;
        std::vector<damage_sum> whole(output_last_hz), inside(output_last_hz);
        std::vector<response_moment> moments(output_last_hz);
        for (const file_result& file : run.result.files) {
            band fb;
            const std::unique_ptr<byte_source> in = tables.open_input(file.name);
            ASSERT_EQ(read_psd_table(*in, *table, fb).status, table_status::ok);
            std::vector<grid_warning> warnings;
            interpolate_psd(*table, fb, *work, *grid, warnings);
            response_moments(*grid, fb, 10.0, 1, output_last_hz, damage, moments);
            add_mission_damage(whole, moments, file.time_ratio, 4.0);
            const band cut = {std::max(fb.first, out.first), std::min(fb.last, out.last)};
            response_moments(*grid, cut, 10.0, 1, output_last_hz, damage, moments);
            add_mission_damage(inside, moments, file.time_ratio, 4.0);
        }
        const outside_damage expected =
            largest_outside_damage(run.result.damage->rows, out, whole, inside);
        ASSERT_TRUE(expected.found);
        EXPECT_EQ(run.result.damage->outside_damage_share->f0, expected.f0);
        EXPECT_EQ(run.result.damage->outside_damage_share->share, expected.share);
        EXPECT_GT(expected.share, 0.0);
    }
}

}  // namespace corvadel
