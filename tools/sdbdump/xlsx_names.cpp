// The names and the number formats of the workbook export (xlsx_export.h).
// No libxlsxwriter needed here.

#include <string>
#include <string_view>

#include "sdb/host/text.h"
#include "sqlite_export.h"
#include "xlsx_export.h"

namespace sdb::tools::dump {

namespace {

bool RefusedInSheetName(char32_t c) {
    return c < 0x20 || c == 0x7F || std::u32string_view(U"[]:*?/\\").find(c) != std::u32string_view::npos;
}

// The name with every character a sheet's name may not hold as '_'.
std::string Cleaned(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const size_t start = i;
        char32_t c = 0;
        if (!sdb::host::DecodeUtf8(name, &i, &c)) {
            ++i;
            out += '_';
        } else {
            if (RefusedInSheetName(c)) {
                out += '_';
            } else {
                out.append(name, start, i - start);
            }
        }
    }
    if (!out.empty() && out.front() == '\'') out.front() = '_';
    if (!out.empty() && out.back() == '\'') out.back() = '_';
    return out;
}

// The longest beginning of the UTF-8 name within `units` UTF-16 units.
std::string Cut(const std::string& name, size_t units) {
    size_t used = 0;
    size_t i = 0;
    while (i < name.size()) {
        size_t next = i;
        char32_t c = 0;
        sdb::host::DecodeUtf8(name, &next, &c);  // Cleaned left only whole characters
        const size_t width = c > 0xFFFF ? 2 : 1;
        if (used + width > units) break;
        used += width;
        i = next;
    }
    return name.substr(0, i);
}

bool Taken(const std::vector<std::string>& taken, const std::string& name) {
    const std::string lower = sdb::host::AsciiLower(name);
    for (const std::string& t : taken) {
        if (t == lower) return true;
    }
    return false;
}

// A literal run of a number format: in double quotes, but for the
// separators a number format shows as they are (a hyphen, a colon, a space),
// and a double quote written outside them.
std::string QuotedLiteral(const std::string& text) {
    std::string out;
    bool open = false;
    for (char c : text) {
        if (c == '-' || c == ':' || c == ' ') {
            if (open) out += '"';
            open = false;
            out += c;
            continue;
        }
        if (c == '"') {
            if (open) out += '"';
            open = false;
            out += "\\\"";
            continue;
        }
        if (!open) out += '"';
        open = true;
        out += c;
    }
    if (open) out += '"';
    return out;
}

// The code of one conversion, or nullptr when a spreadsheet has none.
const char* CodeOf(char c) {
    switch (c) {
        case 'Y':
            return "yyyy";
        case 'y':
            return "yy";
        case 'm':
            return "mm";
        case 'd':
            return "dd";
        case 'e':
            return "d";  // not padded with a space: spreadsheets have no such code
        case 'b':
        case 'h':
            return "mmm";
        case 'B':
            return "mmmm";
        case 'a':
            return "ddd";
        case 'A':
            return "dddd";
        case 'F':
            return "yyyy\\-mm\\-dd";
        case 'D':
            return "mm\\/dd\\/yy";
        case 'H':
        case 'I':
            return "hh";
        case 'p':
            return "AM/PM";
        case 'M':
            return "mm";
        case 'S':
            return "ss";
        case 'T':
            return "hh:mm:ss";
        case 'R':
            return "hh:mm";
        default:
            return nullptr;
    }
}

}  // namespace

std::vector<std::string> SheetNames(const std::vector<std::string>& files) {
    std::vector<std::string> names;
    std::vector<std::string> taken = {"history"};
    for (const std::string& file : files) {
        std::string base = Cleaned(DefaultTableName(file));
        if (base.empty()) base = "Sheet";
        std::string name = Cut(base, kSheetNameLimit);
        for (unsigned n = 2; Taken(taken, name); ++n) {
            std::string suffix = std::to_string(n);
            suffix.insert(suffix.begin(), '_');
            name = Cut(base, kSheetNameLimit - suffix.size()) + suffix;
        }
        taken.push_back(sdb::host::AsciiLower(name));
        names.push_back(name);
    }
    return names;
}

std::optional<std::string> SpreadsheetFormat(const std::string& format, CalendarKind kind, std::string* why) {
    auto has = [&](char c) { return format.find(std::string("%") + c) != std::string::npos; };
    if (kind == CalendarKind::kTime) {
        if (has('I') && !has('p')) {
            *why = "a spreadsheet shows %I only with %p";
            return std::nullopt;
        }
        if (has('H') && has('p')) {
            *why = "a spreadsheet shows the hours of a time with %p from 1 to 12: %H does not go with it";
            return std::nullopt;
        }
        if (has('M') && !has('H') && !has('I') && !has('S')) {
            *why = "a spreadsheet takes %M for the month unless an hour or %S goes with it";
            return std::nullopt;
        }
    }
    std::string out;
    std::string literal;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size() || format[i + 1] == '%') {
            literal += format[i];
            if (format[i] == '%') ++i;  // %% is a percent sign, and spreadsheets' % a scale
            continue;
        }
        const char c = format[++i];
        const char* code = CodeOf(c);
        if (code == nullptr) {
            why->assign(1, '%');
            why->push_back(c);
            why->append(" has no code in a spreadsheet's number formats");
            return std::nullopt;
        }
        out += QuotedLiteral(literal);
        out += code;
        literal.clear();
    }
    return out + QuotedLiteral(literal);
}

}  // namespace sdb::tools::dump
