// The module the host library loads for libuchardet's answer
// (libsdbhost_uchardet.so): the one part of the host library linked with it.

#define SDB_UCHARDET_MODULE_ITSELF 1
#include "uchardet_library.h"

extern "C" const SdbUchardetRoutines* sdbhost_uchardet_routines(void) {
    static const SdbUchardetRoutines routines = {
        .uchardet_new = uchardet_new,
        .uchardet_handle_data = uchardet_handle_data,
        .uchardet_data_end = uchardet_data_end,
        .uchardet_get_charset = uchardet_get_charset,
        .uchardet_delete = uchardet_delete,
    };
    return &routines;
}
