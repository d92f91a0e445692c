// The test report of a run as one self-contained HTML page, and its main chart as SVG.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/run_core.hpp"
#include "io/breakpoint_writer.hpp"

namespace corvadel {

// The page of result, run with settings (settings.page names the title, units and date):
// UTF-8 HTML with its style and its charts (inline SVG) inside, nothing fetched, no
// script; without a line end anywhere, so that it is the same bytes whichever way a
// system ends lines. rows are the stored tables of result.files, in order (the first
// result.files.size() rows of the run state); only those of files that were resampled
// are read. Every text from the run (names, messages) is escaped.
std::string html_page(const run_result& result, const run_settings& settings,
                      std::span<const stored_psd> rows);

// The main chart alone, with its title, as an SVG file: the tables, the equivalent PSD
// over them and the breakpoint profile; empty when there is nothing to draw.
std::string main_chart_svg(const run_result& result, const run_settings& settings,
                           std::span<const stored_psd> rows);

// Whether text is the start of a page of this program (at least its first page_start_size
// bytes): after a failed run, the page replaces only such a file.
bool starts_as_page(std::string_view text);
inline constexpr std::size_t page_start_size = 99;

// The figures under the breakpoint table, as the transcript and the page show them.
breakpoint_figures breakpoint_figures_of(const breakpoint_result& bp, const run_settings& settings);

}  // namespace corvadel
