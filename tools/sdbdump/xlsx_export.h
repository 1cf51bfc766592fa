// sdbdump --format xlsx: the records as a workbook, a sheet per FILE, made by
// libxlsxwriter where the build has it (SDBDUMP_HAVE_XLSX); the names and the
// number formats below need no libxlsxwriter and are there always.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calendar_text.h"

namespace sdb::tools::dump {

struct Options;

#if SDBDUMP_HAVE_XLSX
inline constexpr bool kHaveXlsx = true;
#else
inline constexpr bool kHaveXlsx = false;
#endif

// The most UTF-16 units of a sheet's name, as spreadsheets count them.
inline constexpr size_t kSheetNameLimit = 31;

// The sheets' names, one per FILE in order: FILE's name without its last
// extension (as the SQLite table is named), each character a spreadsheet
// refuses in a sheet's name ([ ] : * ? / \, a control character, a byte that
// begins no UTF-8 character, an apostrophe at either end) as '_', cut to
// kSheetNameLimit; "Sheet" for a name left empty.  Unique without regard to
// ASCII case, as the columns are: a name taken already (or "History", which
// spreadsheets keep for themselves) gets _2, _3, ..., cut before the suffix.
std::vector<std::string> SheetNames(const std::vector<std::string>& files);

// The spreadsheet number format that shows a date or a time as the
// strftime-style format does (calendar_text.h): the literal characters
// quoted, each conversion as its code.  Nothing, with the reason, when a
// spreadsheet's codes cannot show it (%C %j %u %w; %I without %p or %H with
// it; %M with neither an hour nor %S beside it, where it would be the month).
std::optional<std::string> SpreadsheetFormat(const std::string& format, CalendarKind kind, std::string* why);

#if SDBDUMP_HAVE_XLSX
// The whole run of --format xlsx: the workbook written into a hidden
// temporary file beside OUT.xlsx and renamed into place once every FILE is
// in it, with what went wrong told on stderr; its exit status.  On SIGINT,
// SIGTERM or SIGHUP the temporary file is removed and the process ends by the
// signal.
int ExportXlsx(const Options& options);
#endif

}  // namespace sdb::tools::dump
