/*
 * Turns seconds since 1970 into the page's "YYYY-MM-DD HH:MM UTC" line. page_date_text prefers a
 * strictly read SOURCE_DATE_EPOCH, falling back to the current time, and both go through
 * utc_date_text.
 */
#include "app/page_date.hpp"

#include <charconv>
#include <cstring>

#include "io/number_format.hpp"

namespace corvadel {

namespace {

// The last second of year 9999, which keeps the year at four digits.
constexpr std::int64_t last_second_of_9999 = 253'402'300'799;

std::string two_digits(std::int64_t v) {
    // Pads 0 to 9 with a zero: 7 gives "07".
    return concat({v < 10 ? "0" : "", format_ld(v)});
}

}  // namespace

std::string utc_date_text(std::int64_t seconds) {
    // Days to the civil date, in 400-year eras of 146,097 days starting on March 1.
    const std::int64_t days = seconds / 86'400 + 719'468;
    const std::int64_t minutes = seconds % 86'400 / 60;
    const std::int64_t era = days / 146'097;
    const std::int64_t day_of_era = days - era * 146'097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so 10 and 11 are January and February, which belong to the
    // following year.
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return concat({format_ld(year), "-", two_digits(month), "-", two_digits(day), " ",
                   two_digits(minutes / 60), ":", two_digits(minutes % 60), " UTC"});
}

std::string page_date_text(const char* source_date_epoch, std::int64_t now) {
    if (source_date_epoch != nullptr) {
        const char* end = source_date_epoch + std::strlen(source_date_epoch);
        std::int64_t seconds = -1;
        const auto r = std::from_chars(source_date_epoch, end, seconds);
        // Only plain digits filling the whole value pass: a sign, trailing text or an overflowing
        // number falls back to now.
        if (r.ec == std::errc() && r.ptr == end && *source_date_epoch != '-' &&
            *source_date_epoch != '+' && seconds <= last_second_of_9999) {
            return utc_date_text(seconds);
        }
    }
    // A clock before 1970 is held at 0, keeping utc_date_text's precondition.
    return utc_date_text(now < 0 ? 0 : now);
}

}  // namespace corvadel
