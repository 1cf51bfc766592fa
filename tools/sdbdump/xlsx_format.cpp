// --format xlsx: the records of each FILE as a sheet of one workbook
// (xlsx_export.h), where the build has libxlsxwriter; its row says so either
// way.

#include "arguments.h"
#include "formats.h"
#include "xlsx_export.h"

namespace sdb::tools::dump {

namespace {

// What the options make of the workbook, once every one is taken.
std::optional<std::string> CompleteXlsx(Options* o) {
    // The workbook's path travels in sqliteOptions, so --output is read from the same field
    // whichever of the two file-writing formats is run. A returned string is the complaint that
    // refuses the options; nullopt at the end accepts them.
    const std::string& output = o->sqliteOptions.output;
    if (output.empty()) return "--format xlsx needs --output OUT.xlsx";
    if (output == "-") return "--output must name a file: a workbook cannot go to stdout";
    if (o->encoding == SDB_ENCODING_RAW) {
        return "--encoding raw does not go with --format xlsx: a workbook holds its texts as Unicode";
    }
    // Each row refers to the option's own string in *o rather than copying it, so the table must
    // not outlive this call.
    const struct {
        const char* option;
        const std::string& format;
        CalendarKind kind;
    } calendars[] = {
        {"--date-format", o->format.cells.dateFormat, CalendarKind::kDate},
        {"--time-format", o->format.cells.timeFormat, CalendarKind::kTime},
    };
    for (const auto& c : calendars) {
        std::string why;
        // An empty format means the option was left at its default and needs no test. The
        // converted format is thrown away: the call only finds out whether a conversion exists, so
        // that a bad one stops the run before any workbook is begun. With --time-format %M,
        // SpreadsheetFormat finds no hour and no %S, fills why and returns nothing, and the
        // message ends with that reason.
        if (!c.format.empty() && !SpreadsheetFormat(c.format, c.kind, &why)) {
            return std::string(c.option) + " '" + c.format + "' does not go with --format xlsx: " + why;
        }
    }
    return std::nullopt;
}

}  // namespace

// extern gives this const object external linkage, so that other files can refer to it, and
// constinit has it initialised before any dynamic initialisation runs. Without libxlsxwriter the
// row still stands, but builtWithout names the library in place of a run function, since
// ExportXlsx is then not declared. CompleteXlsx is set in both builds, which works because
// SpreadsheetFormat needs no libxlsxwriter.
extern constinit const FormatRow kXlsxFormat = {
    .name = "xlsx",
    .summary = "xlsx (below)",
    .writesFile = true,
#if SDBDUMP_HAVE_XLSX
    .run = &ExportXlsx,
#else
    .builtWithout = "libxlsxwriter",
#endif
    .takes = "--output --force --keep-partial --date-format --time-format",
    .refuses = "--schema --trace --check --no-header --typed-header --delimiter --null --at --raw",
    .complete = &CompleteXlsx,
    .severalFilesUsage = "--format xlsx --output OUT.xlsx [options] FILE...",
    .sectionHeading = "xlsx (--format xlsx --output OUT.xlsx FILE...):",
    .sectionNote =
        "A workbook with a sheet per FILE, named after FILE without its extension\n"
        "(each character a sheet's name refuses, [ ] : * ? / \\, as _; at most 31\n"
        "characters; made unique with _2, _3, ...). A bold header row of the column\n"
        "names, frozen, with an autofilter; numbers as numbers (to 16 significant\n"
        "digits; a spreadsheet shows 15); dates and times as dates and times, shown\n"
        "by --date-format and --time-format (default ISO 8601: yyyy-mm-dd, hh:mm:ss;\n"
        "%C %j %u %w have no spreadsheet code); texts as shared strings; a missing\n"
        "value (and an empty text) as an empty cell; each column as wide as in the\n"
        "table. A date before 1900-01-01, which a spreadsheet's calendar lacks, is\n"
        "its ISO 8601 text; a date or time no calendar shows, and a number not\n"
        "finite or beyond 9.99999999999999E+307, are text as csv shows them; a\n"
        "warning counts each kind. --output, --force and --keep-partial as for\n"
        "sqlite: OUT.xlsx is written and put in place as OUT.db is, once every FILE\n"
        "is in it; a truncated FILE leaves no OUT.xlsx without --keep-partial (exit\n"
        "5). --columns, --positions, --limit and --encoding apply to every FILE;\n"
        "--encoding raw and --raw do not go with it.",
};

}  // namespace sdb::tools::dump
