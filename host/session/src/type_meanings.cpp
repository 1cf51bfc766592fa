// What each field type means, as the C API tells it.

#include "sdb/field_types.h"
#include "sdb/host/session.h"

extern "C" {

const char* SdbTypeMeaning(uint8_t type) {
    switch (type) {
        case sdb::format::kTextType:
            return "text";
        case sdb::format::kLongTextType:
            return "long text";
        case sdb::format::kNumberType:
        case sdb::format::kNumber4Type:
            return "number";
        case sdb::format::kDateType:
            return "date";
        case sdb::format::kTimeType:
            return "time";
        default:
            return "no value";
    }
}

}  // extern "C"
