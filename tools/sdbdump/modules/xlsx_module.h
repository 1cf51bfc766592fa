// What sdbdump's xlsx module (modules/xlsx_module.cpp) exports, by name, and
// the library's name: sdbdump looks it up when --format xlsx runs, so that
// no other run loads libxlsxwriter (and the libraries it brings).
#pragma once

#include <xlsxwriter.h>

#define SDBDUMP_XLSX_MODULE "sdbdump_xlsx"

// The libxlsxwriter calls xlsx_export.cpp makes, each member named and typed
// as the call it holds.
struct SdbdumpXlsxRoutines {
    decltype(&::workbook_new_opt) workbook_new_opt;
    decltype(&::workbook_add_format) workbook_add_format;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet;
    decltype(&::workbook_close) workbook_close;
    decltype(&::lxw_workbook_free) lxw_workbook_free;
    decltype(&::lxw_strerror) lxw_strerror;
    decltype(&::format_set_bold) format_set_bold;
    decltype(&::format_set_num_format) format_set_num_format;
    decltype(&::worksheet_autofilter) worksheet_autofilter;
    decltype(&::worksheet_freeze_panes) worksheet_freeze_panes;
    decltype(&::worksheet_set_column) worksheet_set_column;
    decltype(&::worksheet_write_datetime) worksheet_write_datetime;
    decltype(&::worksheet_write_number) worksheet_write_number;
    decltype(&::worksheet_write_string) worksheet_write_string;
};

extern "C" {
const SdbdumpXlsxRoutines* sdbdump_xlsx_routines(void);
}
