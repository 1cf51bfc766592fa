// The session record behind the C API: what the filter was given, what it
// reported, and where reading stands.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "byte_store.h"
#include "column_reading.h"
#include "damage.h"
#include "encoding_search.h"
#include "file_host_io.h"
#include "salvage.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "sdb/host/filter_library.h"
#include "sdb/host/session.h"
#include "text_decoder.h"
#include "text_statistics.h"

// What the session reads of a field definition itself (header_probe.h).
struct SdbDefinition {
    int16_t width;
    uint8_t type;
};

// A value as collected during a read: where its bytes lie in the batch's
// byte store (pointers are made once the read is over and the store stands).
struct SdbPendingValue {
    size_t offset;
    uint32_t length;
    bool present;
};

struct SdbSession {
    // The filter and what it was given.
    std::unique_ptr<sdb::host::FilterLibrary> library;
    sdb::host::FileHostIo file;
    FilterProc* proc = nullptr;
    InputStream* stream = nullptr;
    bool streamClosed = false;
    sdb::host::TextDecoder decoder;
    // The U+FFFD the decoder makes of the field names and of every text value
    // read so far (SdbSessionReplacementCount).  A cache line of its own (as
    // the reading's state below): a thread that formats values through the
    // decoder while another reads does not wait on this count's writes.
    alignas(64) uint64_t replacements = 0;
    SdbTraceFn trace = nullptr;
    void* traceContext = nullptr;
    std::string fileName;

    // The header as the session reads it from the file.
    uint16_t announcedRecords = 0;
    bool fixedLayout = false;
    uint32_t firstBlock = 0;
    std::vector<SdbDefinition> definitions;

    // What the filter reported.
    int32_t dateBase = sdb::format::kDateBase;
    bool aborted = false;  // OutAbort: the filter has no field table
    std::vector<SdbField> fields;
    std::vector<uint32_t> valueFields;     // field index of each value, in record order
    std::vector<std::string> columnNames;  // one per field, by the one naming rule

    // Where records begin, learned once by a read of its own (FindRecord).
    bool positionsKnown = false;
    std::vector<uint32_t> recordPositions;  // ascending
    bool positionsOnly = false;             // this session only learns positions: no value is kept

    // How the encoding was come to (SdbSessionEncodingChoice).
    SdbEncodingChoice encodingChoice{};
    // A session that weighs the file's text for its encoding hands each text
    // value here and keeps none (with positionsOnly).
    sdb::host::TextStatistics* textStatistics = nullptr;
    size_t valuesInRecord = 0;        // of the record being read, while text is weighed
    std::vector<uint8_t> textValues;  // while text is weighed: 1 for each value of a text field, in record order

    // Reading.
    alignas(64) SdbStatus status = SDB_STATUS_READY;
    uint32_t recordsRead = 0;
    bool sequential = false;  // a VwStreamRead is running (else a direct read)
    uint32_t batchLimit = 1;
    uint64_t emptyReadsAtBreak = 0;  // the file's empty reads at the last record break
    bool outOfMemory = false;        // a routine could not store what it received

    sdb::host::ByteStore store;                 // the bytes of the values of the records read, each with a zero byte
    std::vector<SdbPendingValue> batchPending;  // values of the records read, in order
    size_t recordPendingStart = 0;              // where the record being read begins in batchPending
    std::vector<uint32_t> batchPositions;
    std::vector<SdbValue> batchValues;
    std::vector<SdbRecord> batch;

    // Reading straight into the caller's columns (SdbSessionReadColumns).
    sdb::host::ColumnSink columnSink;
    bool readingColumns = false;   // the routines hand values to columnSink
    bool valuesInTargets = false;  // the batch's values went to the targets: it holds positions only

    // What sequential reading found wrong (damage.h).
    sdb::host::DamageWatch damage;

    // A range of a reading in ranges (SdbSessionSeekRecord): where it was
    // set to begin, and the damage entries and passed-over blocks it had
    // then (of the definitions, or of a range read before).
    bool seeked = false;
    SdbRecordStart seekedTo{};
    size_t damageBeforeSeek = 0;
    uint32_t passedOverBeforeSeek = 0;

    // A salvage read (salvage.h): the records that stand, found by a scan.
    sdb::host::SalvageState salvage;

    // Trace.
    bool tracing() const { return trace != nullptr; }
    void Trace(const std::string& line) const {
        if (trace != nullptr) trace(traceContext, line.c_str());
    }

    // The encoding being found beside the reading (encoding_search.h): the
    // text values read meanwhile are handed to it, not counted here, until
    // the reading takes the encoding up.  Last, so that its thread ends first.
    bool textsAside = false;
    std::unique_ptr<sdb::host::EncodingSearch> search;
};

namespace sdb::host {

// Whatever needs the session's encoding, its decoder, its column names or
// its U+FFFD count calls this first: they are there once it returns.
inline void FinishEncoding(const SdbSession& s) {
    if (s.search && !s.search->known()) s.search->Finish(const_cast<SdbSession&>(s));
}

// Writes text as snprintf would (at most outSize - 1 bytes and a zero byte;
// nothing into a NULL buffer) and returns its whole length.
inline size_t CopyOut(const std::string& text, char* out, size_t outSize) {
    if (out != nullptr && outSize > 0) {
        const size_t n = std::min(text.size(), outSize - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return text.size();
}

}  // namespace sdb::host
