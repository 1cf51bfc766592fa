// What each field type means, as the C API tells it: the rows of the field
// type table.

#include <cstddef>

#include "sdb/field_types.h"
#include "sdb/host/session.h"

namespace {

namespace format = sdb::format;

// MakeTypeList converts the meanings by number alone, so a value that differed between the two
// enums would silently mislabel types. A meaning added to both belongs in this check too.
static_assert(SDB_MEANING_NONE == static_cast<int>(format::ValueMeaning::kNone) &&
                  SDB_MEANING_TEXT == static_cast<int>(format::ValueMeaning::kText) &&
                  SDB_MEANING_NUMBER == static_cast<int>(format::ValueMeaning::kNumber) &&
                  SDB_MEANING_DATE == static_cast<int>(format::ValueMeaning::kDate) &&
                  SDB_MEANING_TIME == static_cast<int>(format::ValueMeaning::kTime),
              "SdbValueMeaning names the table's value meanings");

// A function cannot return a bare array, so the struct carries it out of MakeTypeList.
struct TypeList {
    SdbTypeInfo types[format::kFieldTypeCount];
};

constexpr TypeList MakeTypeList() {
    TypeList list{};
    for (std::size_t i = 0; i < format::kFieldTypeCount; ++i) {
        const format::FieldType& t = format::kFieldTypes[i];
        list.types[i] = {t.code, t.word, t.meaning, static_cast<SdbValueMeaning>(t.valueMeaning)};
    }
    return list;
}

// Built at compile time and alive for the whole program, so the pointers SdbTypeAt gives out stay
// valid and need no release.
constexpr TypeList kTypeList = MakeTypeList();

constexpr bool AscendingWithValues() {
    for (std::size_t i = 0; i < format::kFieldTypeCount; ++i) {
        if (!format::HasValues(kTypeList.types[i].code)) return false;
        // Equal codes fail as well, so codes 1, 2, 2 would stop the build at i = 2.
        if (i > 0 && kTypeList.types[i - 1].code >= kTypeList.types[i].code) return false;
    }
    return true;
}
static_assert(AscendingWithValues(), "SdbTypeAt lists the types with values by ascending code");

}  // namespace

extern "C" {

// Never null, so TraceFieldInfo can append the result directly even for an unlisted type.
const char* SdbTypeMeaning(uint8_t type) {
    const format::FieldType* t = format::FindFieldType(type);
    return t != nullptr ? t->meaning : "no value";
}

uint32_t SdbTypeCount(void) {
    return static_cast<uint32_t>(format::kFieldTypeCount);
}

// Null from SdbTypeCount() upwards, so a caller may also loop until null.
const SdbTypeInfo* SdbTypeAt(uint32_t index) {
    return index < format::kFieldTypeCount ? &kTypeList.types[index] : nullptr;
}

}  // extern "C"
