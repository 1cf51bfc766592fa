// The module sdbdump loads for --format xlsx (libsdbdump_xlsx.so): the one
// part of sdbdump linked with libxlsxwriter, which brings minizip, zlib and
// libcrypto, so that a run of any other format loads none of them.

#include "xlsx_module.h"

extern "C" const SdbdumpXlsxRoutines* sdbdump_xlsx_routines(void) {
    static const SdbdumpXlsxRoutines routines = {
        .workbook_new_opt = workbook_new_opt,
        .workbook_add_format = workbook_add_format,
        .workbook_add_worksheet = workbook_add_worksheet,
        .workbook_close = workbook_close,
        .lxw_workbook_free = lxw_workbook_free,
        .lxw_strerror = lxw_strerror,
        .format_set_bold = format_set_bold,
        .format_set_num_format = format_set_num_format,
        .worksheet_autofilter = worksheet_autofilter,
        .worksheet_freeze_panes = worksheet_freeze_panes,
        .worksheet_set_column = worksheet_set_column,
        .worksheet_write_datetime = worksheet_write_datetime,
        .worksheet_write_number = worksheet_write_number,
        .worksheet_write_string = worksheet_write_string,
    };
    return &routines;
}
