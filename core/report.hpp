// The machine-readable report of a run: everything the transcript says, as JSON.
#pragma once

#include <string>

#include "core/run_result.hpp"

namespace corvadel {

// The layout of the report, its key "report_version": raised when a key is removed or
// renamed or changes its meaning; keys may be added without it (docs/report.md).
inline constexpr int report_version = 1;

// The report of result, run with settings: a JSON document on one line (UTF-8, ending
// with a line end). Numbers carry full precision; those that are
// not finite are the strings "nan", "inf" and "-inf".
std::string report_json(const run_result& result, const run_settings& settings);

// The name of a warning kind in the report.
const char* warning_kind_name(warning_kind kind);

}  // namespace corvadel
