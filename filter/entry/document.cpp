// The entry points that read a document, each a thin call of its step in the
// reader: the open, the field definitions, the read loop, one record by its
// position, and the close that releases the field table.

#include "reader/reader.h"

extern "C" int16_t VwStreamOpen(InputStream* stream, void* /*hostA*/, void* /*hostB*/, FilterInfo* info,
                                FilterProc* proc) {
    return sdb::OpenDocument(proc, stream, info);
}

extern "C" int16_t VwStreamSection(InputStream* stream, FilterProc* proc) {
    return sdb::ReadSection(proc, stream);
}

extern "C" int16_t VwStreamRead(InputStream* stream, FilterProc* proc) {
    return sdb::ReadLoop(proc, stream);
}

extern "C" int16_t VwStreamReadRecord(InputStream* stream, uint32_t recordPos, FilterProc* proc) {
    bool metEndOfData = false;  // a direct read ends with its record break all the same
    return static_cast<int16_t>(sdb::ReadRecord(proc, stream, recordPos, &metEndOfData));
}

extern "C" void VwStreamClose(InputStream* /*stream*/, FilterProc* proc) {
    sdb::ReleaseFieldTable(proc);
}
