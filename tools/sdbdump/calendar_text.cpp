/*
 * Writes ISO dates and times in a format of %-conversions, with fixed English names whatever the
 * locale. CheckCalendarFormat tests a format against the letters CalendarConversions allows for a
 * date or a time; FormatCalendar then cuts the ISO text into a Calendar, and Apply puts the pieces
 * into the format. LongestCalendarText runs the same path on sample values to find the greatest
 * width. A letter added to CalendarConversions needs its case in Conversion too, or it prints
 * nothing.
 */
#include "calendar_text.h"

#include <cstdio>
#include <cstdlib>

#include "sdb/calendar.h"

namespace sdb::tools::dump {

namespace {

// Indexed by month - 1, so a month outside 1 to 12 must not get here; FormatCalendar sees to that.
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// '%' is in neither list of letters, so CheckCalendarFormat passes over "%%" before it asks.
bool IsConversion(char c, CalendarKind kind) {
    return c != '\0' && CalendarConversions(kind).find(c) != std::string_view::npos;
}

// Only the half that fits the kind is filled; the other keeps defaults that are a valid date or
// time.
struct Calendar {
    int year = 0, month = 1, day = 1;      // a date
    int hour = 0, minute = 0, second = 0;  // a time
};

int DayOfYear(const Calendar& c) {
    return sdb::calendar::DayOfYear({c.year, c.month, c.day});
}

// 0 Sunday to 6 Saturday.
int Weekday(const Calendar& c) {
    return sdb::calendar::Weekday(sdb::calendar::JulianDayOf(c.year, c.month, c.day));
}

// Pads on the left and never cuts: 7 at width 2 gives "07", or " 7" with a space as pad, and 123
// stays "123".
std::string Digits(int value, int width, char pad = '0') {
    std::string text = std::to_string(value);
    while (static_cast<int>(text.size()) < width) text.insert(text.begin(), pad);
    return text;
}

std::string Conversion(char c, const Calendar& t) {
    switch (c) {
        case 'Y':
            return Digits(t.year, 4);
        case 'y':
            return Digits(t.year % 100, 2);
        case 'C':
            return Digits(t.year / 100, 2);
        case 'm':
            return Digits(t.month, 2);
        case 'd':
            return Digits(t.day, 2);
        case 'e':
            return Digits(t.day, 2, ' ');
        case 'j':
            return Digits(DayOfYear(t), 3);
        case 'b':
        case 'h':
            return std::string(kMonths[t.month - 1]).substr(0, 3);
        case 'B':
            return kMonths[t.month - 1];
        case 'a':
            return std::string(kWeekdays[Weekday(t)]).substr(0, 3);
        case 'A':
            return kWeekdays[Weekday(t)];
        case 'u':
            // Counts Monday as 1 to Sunday as 7, where %w has Sunday as 0.
            return std::to_string(Weekday(t) == 0 ? 7 : Weekday(t));
        case 'w':
            return std::to_string(Weekday(t));
        case 'F':
            return Digits(t.year, 4) + "-" + Digits(t.month, 2) + "-" + Digits(t.day, 2);
        case 'D':
            return Digits(t.month, 2) + "/" + Digits(t.day, 2) + "/" + Digits(t.year % 100, 2);
        case 'H':
            return Digits(t.hour, 2);
        case 'I':
            // Hour 0 gives 12, 12 stays 12, and 13 gives 01.
            return Digits(t.hour % 12 == 0 ? 12 : t.hour % 12, 2);
        case 'p':
            return t.hour < 12 ? "AM" : "PM";
        case 'M':
            return Digits(t.minute, 2);
        case 'S':
            return Digits(t.second, 2);
        case 'T':
            return Digits(t.hour, 2) + ":" + Digits(t.minute, 2) + ":" + Digits(t.second, 2);
        case 'R':
            return Digits(t.hour, 2) + ":" + Digits(t.minute, 2);
        case '%':
            return "%";
        default:
            return std::string();
    }
}

std::string Apply(const std::string& format, const Calendar& t) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        // Takes the '%' and its letter together, so the second '%' of "%%" cannot start a new
        // conversion. A '%' at the very end is copied as it is.
        if (format[i] == '%' && i + 1 < format.size()) {
            out += Conversion(format[++i], t);
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace

std::string_view CalendarConversions(CalendarKind kind) {
    return kind == CalendarKind::kDate ? "YyCmdejbhBaAuwFD" : "HIpMSTR";
}

std::string CalendarConversionList(CalendarKind kind) {
    std::string list;
    for (const char c : CalendarConversions(kind)) list += std::string("%") + c + " ";
    return list + "%%";
}

bool CheckCalendarFormat(const std::string& format, CalendarKind kind, std::string* why) {
    const char* what = kind == CalendarKind::kDate ? "a date" : "a time";
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (i + 1 == format.size()) {
            *why = "it ends in a lone '%' (write %% for a percent sign)";
            return false;
        }
        const char c = format[++i];
        if (c == '%') continue;
        if (IsConversion(c, kind)) continue;
        // Tells a letter of the other kind from an unknown one: %H in a date format is "not for a
        // date", %Q is no conversion at all.
        const bool other = IsConversion(c, kind == CalendarKind::kDate ? CalendarKind::kTime : CalendarKind::kDate);
        *why =
            std::string("%") + c + (other ? std::string(" is not for ") + what : " is not a conversion sdbdump knows");
        return false;
    }
    return true;
}

// Text without the length of YYYY-MM-DD or HH:MM:SS, an empty value for one, comes back unchanged.
std::string FormatCalendar(const std::string& iso, const std::string& format, CalendarKind kind) {
    Calendar t;
    if (kind == CalendarKind::kDate) {
        if (iso.size() != 10) return iso;
        t.year = std::atoi(iso.substr(0, 4).c_str());
        t.month = std::atoi(iso.substr(5, 2).c_str());
        t.day = std::atoi(iso.substr(8, 2).c_str());
        // The month picks a name from kMonths, so "2000-00-00" is returned as it is and not looked
        // up at index -1.
        if (t.month < 1 || t.month > 12) return iso;
    } else {
        if (iso.size() != 8) return iso;
        t.hour = std::atoi(iso.substr(0, 2).c_str());
        t.minute = std::atoi(iso.substr(3, 2).c_str());
        t.second = std::atoi(iso.substr(6, 2).c_str());
    }
    return Apply(format, t);
}

size_t LongestCalendarText(const std::string& format, CalendarKind kind) {
    // The longest names (September, Wednesday) and a day of three digits;
    // every other conversion has one width.
    const std::string sample = kind == CalendarKind::kDate ? "2000-09-27" : "23:59:59";
    // For "%A %e %B %Y" the first sample gives "Wednesday 27 September 2000", 27 characters, and
    // the second a shorter text, so 27 is the result.
    size_t longest = 0;
    for (const std::string& s : {sample, std::string(kind == CalendarKind::kDate ? "2000-12-31" : "00:00:00")}) {
        const std::string text = FormatCalendar(s, format, kind);
        size_t n = 0;
        // Counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so a
        // two-byte letter in the format adds 1.
        for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
        if (n > longest) longest = n;
    }
    return longest;
}

}  // namespace sdb::tools::dump
