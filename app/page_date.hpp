// The date line of the test report page.
#pragma once

#include <cstdint>
#include <string>

namespace corvadel {

// "YYYY-MM-DD HH:MM UTC" of seconds since 1970-01-01 00:00 UTC (leap seconds not
// counted, as the system clock does not count them); seconds >= 0.
std::string utc_date_text(std::int64_t seconds);

// The page's date: SOURCE_DATE_EPOCH's when source_date_epoch (its value, or null when it
// is not set) is a whole number of seconds from 0 to 253402300799 (year 9999) in plain
// decimal digits, so that a page made again is the same file; otherwise now's.
std::string page_date_text(const char* source_date_epoch, std::int64_t now);

}  // namespace corvadel
