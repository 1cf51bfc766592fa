// --date-format and --time-format: dates and times written in a strftime
// style, by a fixed set of conversions that read the same on every system
// (English names, no locale).
//
//   dates  %Y year (4 digits)  %y year (2 digits)  %C century  %m month
//          %d day  %e day, space-padded  %j day of the year  %b %h month,
//          abbreviated  %B month  %a weekday, abbreviated  %A weekday
//          %u weekday (1 Monday to 7)  %w weekday (0 Sunday to 6)
//          %F as %Y-%m-%d  %D as %m/%d/%y
//   times  %H hour (00-23)  %I hour (01-12)  %p AM or PM  %M minute
//          %S second  %T as %H:%M:%S  %R as %H:%M
//   both   %% a percent sign
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sdb::tools::dump {

enum class CalendarKind { kDate, kTime };

// The conversion letters of a kind, in the order --help and README list them
// ("YyCmd..."); %% goes with both.
std::string_view CalendarConversions(CalendarKind kind);
// The same as --help and README show it: "%Y %y ... %%".
std::string CalendarConversionList(CalendarKind kind);

// Whether the format holds only conversions of its kind; false with the
// reason otherwise.
bool CheckCalendarFormat(const std::string& format, CalendarKind kind, std::string* why);

// The day of "yyyy-mm-dd" (as SdbFormatDate writes it), or the time of
// "hh:mm:ss" (as SdbFormatTime writes it), in the format.
std::string FormatCalendar(const std::string& iso, const std::string& format, CalendarKind kind);

// The most characters the format writes for any date or time.
size_t LongestCalendarText(const std::string& format, CalendarKind kind);

}  // namespace sdb::tools::dump
