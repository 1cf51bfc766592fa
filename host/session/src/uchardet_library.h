// libuchardet as the host library calls it.  On Linux it lies in a module of
// the host library's own (libsdbhost_uchardet.so, beside the host library or
// the program it is built into), loaded the first time a file's text holds
// bytes from 0x80 up to weigh, so that no other open loads it; the
// uchardet_ calls below go through the module's table, and uchardet_new
// gives null when the module cannot be loaded (the encoding is then found
// without libuchardet's answer).  On Windows the library is built in.
#pragma once

#include <uchardet/uchardet.h>

#if SDB_UCHARDET_MODULE

// The libuchardet calls the host library makes, each member named and typed
// as the call it holds.
struct SdbUchardetRoutines {
    decltype(&::uchardet_new) uchardet_new;
    decltype(&::uchardet_handle_data) uchardet_handle_data;
    decltype(&::uchardet_data_end) uchardet_data_end;
    decltype(&::uchardet_get_charset) uchardet_get_charset;
    decltype(&::uchardet_delete) uchardet_delete;
};

#define SDB_UCHARDET_MODULE_NAME "sdbhost_uchardet"

extern "C" {
const SdbUchardetRoutines* sdbhost_uchardet_routines(void);
}

#ifndef SDB_UCHARDET_MODULE_ITSELF
namespace sdb::host {
// The module's table, loaded once per process; null when it cannot be.
const SdbUchardetRoutines* Uchardet();
}  // namespace sdb::host

#define uchardet_new()       (::sdb::host::Uchardet() != nullptr ? ::sdb::host::Uchardet()->uchardet_new() : nullptr)
#define uchardet_handle_data ::sdb::host::Uchardet()->uchardet_handle_data
#define uchardet_data_end    ::sdb::host::Uchardet()->uchardet_data_end
#define uchardet_get_charset ::sdb::host::Uchardet()->uchardet_get_charset
#define uchardet_delete      ::sdb::host::Uchardet()->uchardet_delete
#endif

#endif
