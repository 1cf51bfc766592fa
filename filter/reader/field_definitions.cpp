// The field definitions: the field table the records are read by, and one
// FieldInfoRecord per field for the host.

#include <cstring>

#include "platform/process_heap.h"
#include "reader/output_routines.h"
#include "reader/reader.h"

namespace {

using namespace sdb;

using format::kDefinitionNameSize;
using format::kDefinitionSize;
using format::kDefinitionsOffset;

// The host receives FieldInfoRecord by pointer, so its layout is pinned here: a moved or resized
// member stops the build.
static_assert(sizeof(FieldInfoRecord) == 68);
static_assert(offsetof(FieldInfoRecord, displayWidth) == 4);
static_assert(offsetof(FieldInfoRecord, name) == 8);
static_assert(offsetof(FieldInfoRecord, valueKind) == 48);
static_assert(offsetof(FieldInfoRecord, valueSubKind) == 52);
static_assert(offsetof(FieldInfoRecord, valueFlags) == 56);
static_assert(offsetof(FieldInfoRecord, valueParameter) == 60);
static_assert(offsetof(FieldInfoRecord, valueClass) == 64);

// Sets the words the row of the type code decides; a code outside the table
// sets none, and the words a row does not set keep what the field before left
// there.
void SetValueWords(FieldInfoRecord* info, uint8_t type, int16_t width) {
    const format::FieldType* row = format::FindFieldType(type);
    if (row == nullptr) return;
    const format::FieldInfoWords& words = row->info;
    info->valueKind = words.kind;
    if (words.setsSubKindAndFlags) {
        info->valueSubKind = words.subKind;
        info->valueFlags = words.flags;
    }
    info->valueParameter = words.parameterIsWidth ? width : words.parameter;
    info->valueClass = words.valueClass;
}

// Returns the address just past the header, which is why the header is reached as element -1 of
// the returned pointer. A negative field count is taken as 0 and yields a table with a header
// only; null means the allocation failed.
FieldDescriptor* AllocateFieldTable(int16_t fieldCount) {
    const std::size_t count = fieldCount > 0 ? static_cast<std::size_t>(fieldCount) : 0;
    auto* header = static_cast<FieldTableHeader*>(
        ProcessHeapAlloc(sizeof(FieldTableHeader) + count * sizeof(FieldDescriptor), true));
    if (header == nullptr) return nullptr;
    header->allocBase = header;
    header->count = static_cast<int32_t>(count);
    header->packedRecordBound = kNoRecordBound;  // until the descriptors are read
    header->fixedRecordBound = kNoRecordBound;
    return reinterpret_cast<FieldDescriptor*>(header + 1);
}

void ReadFieldDefinition(InputStream* stream, int16_t index, FieldDescriptor* field, FieldInfoRecord* info) {
    SeekTo(stream, kDefinitionsOffset + kDefinitionSize * static_cast<uint32_t>(index));
    field->width = static_cast<int16_t>(NextWord(stream));
    NextWord(stream);
    field->type = static_cast<uint8_t>(NextByte(stream));
    info->displayWidth = format::DisplayWidth(field->type, field->width);
    NextByte(stream);
    int length = 0;
    for (uint8_t c = static_cast<uint8_t>(NextByte(stream)); c != 0 && length < static_cast<int>(kDefinitionNameSize);
         c = static_cast<uint8_t>(NextByte(stream))) {
        info->name[length++] = static_cast<char>(c);
    }
    info->name[length] = '\0';
    SetValueWords(info, field->type, field->width);
}

// The record bounds of the table (FieldTableHeader), from its descriptors.
void SetRecordBounds(FieldDescriptor* fields) {
    auto& table = reinterpret_cast<FieldTableHeader*>(fields)[-1];
    uint64_t packed = static_cast<uint64_t>(table.count);  // the flag bytes
    uint64_t fixedReach = 0;                               // from the first value byte
    uint64_t area = 0;                                     // where the field's value area begins
    bool fixedBounded = true;
    for (int32_t k = 0; k < table.count; ++k) {
        const uint8_t type = fields[k].type;
        const int16_t width = fields[k].width;
        const uint64_t fixedTake = format::MostValueBytes(type, width, true);
        packed += format::MostValueBytes(type, width, false);
        if (width < 0) fixedBounded = false;
        if (area + fixedTake > fixedReach) fixedReach = area + fixedTake;
        area += format::AreaBytes(width);
    }
    const uint64_t fixed = static_cast<uint64_t>(table.count) + (fixedReach > area + 1 ? fixedReach : area + 1);
    table.packedRecordBound = static_cast<uint32_t>(packed < kNoRecordBound ? packed : kNoRecordBound);
    table.fixedRecordBound = static_cast<uint32_t>(fixedBounded && fixed < kNoRecordBound ? fixed : kNoRecordBound);
}

// Needs proc->fieldCount from OpenDocument. The begin and end calls reach the host even when the
// table cannot be allocated, and the stream returns to its starting position either way.
void ReadFieldDefinitions(FilterProc* proc) {
    InputStream* stream = proc->stream;
    const uint32_t start = Tell(stream);
    // Every word starts defined, so the host never sees stale stack bytes.
    FieldInfoRecord info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof(FieldInfoRecord);
    CallOutFieldInfoBegin(proc);
    proc->fields = AllocateFieldTable(proc->fieldCount);
    if (proc->fields == nullptr) {
        CallOutAbort(proc, 0);
    } else {
        for (int16_t i = 0; i < proc->fieldCount; ++i) {
            ReadFieldDefinition(stream, i, &proc->fields[i], &info);
            CallOutFieldInfo(proc, &info);
        }
        if (proc->fields != nullptr) SetRecordBounds(proc->fields);
    }
    CallOutFieldInfoEnd(proc);
    SeekTo(stream, start);
}

}  // namespace

namespace sdb {

// The base address is taken from the header because proc->fields points past the start of the
// allocation. Clearing the pointer makes a second call do nothing.
void ReleaseFieldTable(FilterProc* proc) {
    if (proc->fields == nullptr) return;
    void* base = reinterpret_cast<FieldTableHeader*>(proc->fields)[-1].allocBase;
    proc->fields = nullptr;
    if (base != nullptr) ProcessHeapFree(base);
}

// The old table is released before ReadFieldDefinitions overwrites proc->fields, as its address
// would otherwise be lost.
int16_t ReadSection(FilterProc* proc, InputStream* stream) {
    proc->stream = stream;
    CallOutSectionKind(proc, 2, 0, 0);
    ReleaseFieldTable(proc);  // a second section replaces the table of the first
    ReadFieldDefinitions(proc);
    CallOutDateBase(proc, 84, format::kDateBase, 0, 0);
    return 0;
}

}  // namespace sdb
