// What each field type means, as the C API tells it: the rows of the field
// type table.

#include "sdb/field_types.h"
#include "sdb/host/session.h"

extern "C" {

const char* SdbTypeMeaning(uint8_t type) {
    const sdb::format::FieldType* t = sdb::format::FindFieldType(type);
    return t != nullptr ? t->meaning : "no value";
}

}  // extern "C"
