#include "document.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "column_names.h"
#include "encoding_detection.h"
#include "encoding_search.h"
#include "hargen.h"
#include "header_probe.h"
#include "sdb/host/text.h"
#include "session_routines.h"
#include "trace_text.h"

namespace sdb::host {

namespace {

// The filter a session loads when its options name none.
std::string DefaultFilter() {
#ifdef SDB_HOST_SHARED
    // The shared host library is loaded by a program that lies anywhere (a
    // scripting language): its filter is the one beside the library itself.
    return ModuleFolder(reinterpret_cast<const void*>(&DefaultFilter)) + FilterFileName();
#else
    return DefaultFilterPath();
#endif
}

// The filter's input buffer for the read that weighs a file's text.
constexpr uint32_t kTextScanBufferKb = 256;

// The library must be loaded: ReleaseDocument tests for that first, and OpenDocument calls this
// only after Load has succeeded.
const EntryPoints& Entry(const SdbSession& s) {
    return s.library->entry();
}

// Reading can go on only from these two states; in any other, ReadBatch returns 0 without calling
// the filter.
bool Ended(SdbStatus status) {
    return status != SDB_STATUS_READY && status != SDB_STATUS_STOPPED;
}

}  // namespace

// Pointers into the byte store, once the read is over.
bool MakeBatch(SdbSession& s) {
    // The pending values hold offsets, and these become pointers only now, when the store no
    // longer grows.
    try {
        const size_t perRecord = s.valueFields.size();
        s.batchValues.resize(s.batchPending.size());
        for (size_t i = 0; i < s.batchPending.size(); ++i) {
            const SdbPendingValue& p = s.batchPending[i];
            s.batchValues[i].bytes = p.present ? s.store.data() + p.offset : nullptr;
            s.batchValues[i].length = p.length;
        }
        // A positions-only read and a column read hand out no values here, so their records get a
        // null values pointer.
        const bool kept = perRecord > 0 && !s.positionsOnly && !s.readingColumns;
        s.batch.resize(s.batchPositions.size());
        for (size_t r = 0; r < s.batch.size(); ++r) {
            s.batch[r].position = s.batchPositions[r];
            s.batch[r].valueCount = s.readingColumns ? 0 : static_cast<uint32_t>(perRecord);
            // Values lie record after record, so with three fields the record at index 2 starts at
            // batchValues[6]. This needs perRecord pending values for each position, with absent
            // ones included.
            s.batch[r].values = kept ? s.batchValues.data() + r * perRecord : nullptr;
        }
        return true;
    } catch (...) {
        // An empty batch keeps half-built records from being handed out. ReadBatch reports the
        // failure as out of memory, and ReadAt returns null.
        s.batch.clear();
        return false;
    }
}

namespace {

// Every record position, by a sequential read of a session of its own over
// the same open file (never the name again): the positions are the filter's
// to tell, and this session's reading stays where it stands.  False when
// that read did not end as reading a readable file ends.
bool LearnPositions(SdbSession& s) {
    std::string error;
    SdbStatus status = SDB_STATUS_READY;
    if (!ReadWholeFile(s, s.library->path(), nullptr, &status, &s.recordPositions, &error)) return false;
    if (status != SDB_STATUS_COMPLETE && status != SDB_STATUS_TRUNCATED) return false;
    std::sort(s.recordPositions.begin(), s.recordPositions.end());
    s.positionsKnown = true;
    return true;
}

// Held while a stream is made: option 111 is the process's, and the filter
// reads it in VwLocalUp.
std::mutex& StreamMaking() {
    static std::mutex making;
    return making;
}

SdbEncodingChoice GivenEncoding(SdbEncoding encoding) {
    SdbEncodingChoice choice{};
    choice.encoding = encoding;
    choice.runnerUp = encoding;
    choice.confidence = 1.0;
    return choice;
}

// The encoding the file's own text fits best, and the decoder for it.  A
// file whose text cannot be weighed (the filter cannot be loaded) reads in
// code page 437, and the open tells what is wrong with the filter itself.
SdbResult ChooseSessionEncoding(SdbSession& s, const std::string& filterPath, std::string* error) {
    std::string scanError;
    if (!FindEncoding(s, filterPath, &s.encodingChoice, &scanError, [] { return true; })) {
        if (scanError.rfind("out of memory", 0) == 0) {
            *error = scanError;
            return SDB_ERROR_MEMORY;
        }
        s.encodingChoice = UnweighedChoice();
    }
    if (!s.decoder.Init(s.encodingChoice.encoding, error)) return SDB_ERROR_ARGUMENT;
    return SDB_OK;
}

// A session of its own over the same open file (never the name again),
// which reads the whole file and looks at no text.
SdbResult OpenScanSession(SdbSession& s, SdbSession& scan, const std::string& filterPath, std::string* error) {
    scan.positionsOnly = true;
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    options.filterPath = filterPath.c_str();
    options.encoding = SDB_ENCODING_RAW;  // no converter needed: the bytes are what is looked at
    return OpenSessionDocument(scan, s.fileName, options, error, &s.file);
}

}  // namespace

SdbResult OpenPositionsSession(SdbSession& s, SdbSession& scan) {
    std::string error;
    return OpenScanSession(s, scan, s.library->path(), &error);
}

bool ReadWholeFile(SdbSession& s, const std::string& filterPath, TextStatistics* texts, SdbStatus* status,
                   std::vector<uint32_t>* positions, std::string* error) {
    SdbSession scan;
    scan.positionsOnly = true;
    scan.textStatistics = texts;
    struct Released {
        SdbSession& session;
        SdbSession& owner;
        ~Released() {
            ReleaseDocument(session);
            // A session that has loaded no filter yet keeps this read's
            // library: the same one, loaded once.
            if (!owner.library) owner.library = std::move(session.library);
        }
    } released{scan, s};
    if (OpenScanSession(s, scan, filterPath, error) != SDB_OK) return false;
    if (texts != nullptr) {
        try {
            for (const uint32_t field : scan.valueFields) {
                scan.textValues.push_back(sdb::format::IsTextType(scan.fields[field].type) ? 1 : 0);
            }
        } catch (...) {
            *status = SDB_STATUS_NO_MEMORY;
            return true;
        }
    }
    ReadBatch(scan, UINT32_MAX);
    *status = scan.status;
    if (positions != nullptr) positions->swap(scan.batchPositions);
    return true;
}

SdbResult OpenSessionDocument(SdbSession& s, const std::string& path, const SdbSessionOptions& options,
                              std::string* error, FileHostIo* sameFile) {
    s.fileName = path;
    if (options.bufferKb == 0 || options.bufferKb > SDB_BUFFER_KB_MAX) {
        *error = "the filter's input buffer takes 1 to " + std::to_string(SDB_BUFFER_KB_MAX) + " KB, not " +
                 std::to_string(options.bufferKb);
        return SDB_ERROR_ARGUMENT;
    }
    const bool findEncoding = options.encoding == SDB_ENCODING_AUTO;
    if (!findEncoding && !s.decoder.Init(options.encoding, error)) return SDB_ERROR_ARGUMENT;
    if (sameFile != nullptr) {
        s.file.OpenSameFile(*sameFile);
    } else if (!s.file.Open(path, error)) {
        return SDB_ERROR_FILE;
    }
    const SdbResult probed = ProbeHeader(s, error);
    if (probed != SDB_OK) return probed;

    const std::string filterPath = options.filterPath != nullptr ? std::string(options.filterPath) : DefaultFilter();
    if (findEncoding) {
        // Found beside the open and the reading (encoding_search.h), but for
        // a traced session, whose lines show the text as it is read.
        if (!s.tracing()) s.search = EncodingSearch::Start(s, filterPath);
        if (s.search) {
            s.textsAside = true;
        } else {
            const SdbResult chosen = ChooseSessionEncoding(s, filterPath, error);
            if (chosen != SDB_OK) return chosen;
        }
    } else {
        s.encodingChoice = GivenEncoding(options.encoding);
    }
    if (!s.library) s.library = FilterLibrary::Load(filterPath, error);
    if (s.search) s.search->FilterLoaded(s.library != nullptr);
    if (!s.library) return SDB_ERROR_FILTER;
    TraceCall(s, "VwGetRtns(level " + std::to_string(SDB_ENTRY_LEVEL_ALL) + ")");
    TraceReturn(s, "VwGetRtns: the entry table is complete");
    const EntryPoints& e = Entry(s);

    // Option 111 is read when the filter makes its stream, in VwLocalUp.  A
    // session that only learns positions leaves it as it is: the buffer size
    // changes no result.  One that weighs the whole file's text asks for a
    // large one, so that the filter reads the file in few large pieces; the
    // session that reads the file next sets its own.
    // One stream made at a time in the process, each with its own option
    // 111: a search for an encoding reads through the filter on a thread of
    // its own.
    std::unique_lock<std::mutex> makingStream(StreamMaking());
    if (s.positionsOnly && s.textStatistics != nullptr) {
        UTSetBufferSizeKb(kTextScanBufferKb);
    } else if (s.positionsOnly) {
    } else if (options.bufferKb >= 0) {
        UTSetBufferSizeKb(static_cast<uint32_t>(options.bufferKb));
        s.Trace("host option 111 (input buffer) = " + std::to_string(options.bufferKb) + " KB");
    } else {
        UTClearGlobalOption(SDB_OPTION_BUFFER_KB);
        s.Trace("host option 111 (input buffer) not set");
    }

    TraceCall(s, "VwAllocProc");
    s.proc = e.allocProc();
    TraceReturn(s, std::string("VwAllocProc: ") + (s.proc != nullptr ? "an instance" : "null"));
    // The filter gives no instance and no stream only when it cannot allocate
    // them (host_abi.h): out of memory, as the process is.
    if (s.proc == nullptr) {
        *error = "out of memory: the filter could not allocate its instance";
        return SDB_ERROR_MEMORY;
    }
    TraceCall(s, "VwLocalUp(the session's HostIo)");
    e.localUp(s.file.io(), &s.stream, s.proc);
    makingStream.unlock();
    TraceReturn(s, std::string("VwLocalUp: ") + (s.stream != nullptr ? "a stream" : "no stream"));
    if (s.stream == nullptr) {
        *error =
            "out of memory: the filter could not allocate its input stream" +
            (options.bufferKb >= 0 && !s.positionsOnly ? " with a buffer of " + std::to_string(options.bufferKb) + " KB"
                                                       : std::string());
        return SDB_ERROR_MEMORY;
    }
    for (const Routine& r : s.textStatistics != nullptr ? TextScanRoutines() : SessionRoutines()) {
        TraceCall(s, "VwSetSoRtn(" + std::to_string(r.id) + ", " + r.name + ")");
        e.setSoRtn(r.id, r.address, s.proc);
        TraceReturn(s, "VwSetSoRtn");
    }
    TraceCall(s, "VwSetUser(the session, 0)");
    e.setUser(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&s)), 0, s.proc);
    TraceReturn(s, "VwSetUser");

    FilterInfo info{};
    TraceCall(s, "VwStreamOpen");
    const int16_t openResult = e.streamOpen(s.stream, nullptr, nullptr, &info, s.proc);
    if (s.tracing()) TraceOpenReturn(s, openResult, info);

    TraceCall(s, "VwStreamSection");
    const int16_t sectionResult = e.streamSection(s.stream, s.proc);
    TraceReturn(s, "VwStreamSection: " + std::to_string(sectionResult));
    if (s.outOfMemory) return SDB_ERROR_MEMORY;
    if (s.aborted) {
        *error = filterPath + ": the filter could not allocate its field table";
        return SDB_ERROR_FILTER;
    }
    if (!s.search) s.replacements += NameColumns(s);
    if (!s.positionsOnly) {
        // A definition that no record can hold is told with its column's name.
        if (!DamageWatch::DefinitionsSound(s)) FinishEncoding(s);
        s.damage.Begin(s, s.firstBlock);
    }
    return SDB_OK;
}

// Each step is marked done before the filter is called, and after its trace
// line, so that a release that a failing trace cut short can be run again.
void ReleaseDocument(SdbSession& s) {
    // Without a library the open failed before any filter call, so there is nothing to undo.
    if (!s.library) return;
    const EntryPoints& e = Entry(s);
    if (s.stream != nullptr && !s.streamClosed) {
        TraceCall(s, "VwStreamClose");
        // The close needs a flag of its own, because s.stream cannot be cleared yet: VwLocalDown
        // still takes it.
        s.streamClosed = true;
        e.streamClose(s.stream, s.proc);
        TraceReturn(s, "VwStreamClose");
    }
    if (s.stream != nullptr) {
        TraceCall(s, "VwLocalDown");
        InputStream* stream = s.stream;
        // The local copy serves the call, while the cleared member keeps a repeated release from
        // taking the stream down twice.
        s.stream = nullptr;
        HostIo* handedBack = nullptr;
        e.localDown(stream, &handedBack);
        TraceReturn(s, std::string("VwLocalDown: ") + (FileHostIo::Owns(handedBack, &s.file)
                                                           ? "the session's HostIo"
                                                           : "a HostIo that is not the session's"));
    }
    if (s.proc != nullptr) {
        TraceCall(s, "VwFreeProc");
        FilterProc* proc = s.proc;
        s.proc = nullptr;
        e.freeProc(proc);
        TraceReturn(s, "VwFreeProc");
    }
}

void ClearBatch(SdbSession& s) {
    s.store.clear();
    s.batchPending.clear();
    s.recordPendingStart = 0;
    s.batchPositions.clear();
    s.batchValues.clear();
    s.batch.clear();
    s.valuesInTargets = false;
    s.outOfMemory = false;
}

uint32_t ReadBatch(SdbSession& s, uint32_t maxRecords) {
    ClearBatch(s);
    if (Ended(s.status)) return 0;
    if (s.salvage.active) return ReadSalvagedBatch(s, maxRecords);
    s.batchLimit = maxRecords == 0 ? 1 : maxRecords;
    s.emptyReadsAtBreak = s.file.emptyReads();
    s.sequential = true;
    TraceCall(s, "VwStreamRead");
    const int16_t result = Entry(s).streamRead(s.stream, s.proc);
    TraceReturn(s, "VwStreamRead: " + std::to_string(result));
    s.sequential = false;
    const bool made = MakeBatch(s);
    if (s.outOfMemory || !made) {
        s.status = SDB_STATUS_NO_MEMORY;
    } else if (s.file.readFailed()) {
        s.status = SDB_STATUS_READ_ERROR;
    } else if (result == 0) {
        s.status = SDB_STATUS_STOPPED;
    } else if (result == 1 || (result == -1 && s.announcedRecords == 0)) {
        // Every record announced was read whole (a file that announces none
        // may have no data at all).
        s.status = SDB_STATUS_COMPLETE;
    } else {
        // The filter found the data cut short: before the announced count,
        // or inside the last record it delivered.
        s.status = SDB_STATUS_TRUNCATED;
    }
    if ((s.status == SDB_STATUS_COMPLETE || s.status == SDB_STATUS_TRUNCATED) && !s.positionsOnly) s.damage.End(s);
    return static_cast<uint32_t>(s.batch.size());
}

// With records at 100, 250 and 400, position 300 returns 0 with before 250 and after 400, and
// position 50 gives UINT32_MAX for before. On -1 neither output is written.
int32_t FindRecord(SdbSession& s, uint32_t position, uint32_t* before, uint32_t* after) {
    if (!s.positionsKnown && !LearnPositions(s)) return -1;
    const std::vector<uint32_t>& at = s.recordPositions;
    const auto next = std::lower_bound(at.begin(), at.end(), position);
    const bool found = next != at.end() && *next == position;
    if (before != nullptr) *before = found ? position : next == at.begin() ? UINT32_MAX : *(next - 1);
    if (after != nullptr) *after = found ? position : next == at.end() ? UINT32_MAX : *next;
    return found ? 1 : 0;
}

const SdbRecord* ReadAt(SdbSession& s, uint32_t position) {
    ClearBatch(s);
    if (FindRecord(s, position, nullptr, nullptr) != 1) return nullptr;
    const EntryPoints& e = Entry(s);
    uint8_t saved[SDB_READ_POSITION_SIZE] = {};
    TraceCall(s, "VwGetData");
    e.getData(saved, s.proc);
    TraceReturn(s, "VwGetData: " + HexBytes(saved, sizeof saved));
    uint32_t streamPosition = 0;
    TraceCall(s, "VwStreamTell");
    const int16_t tellResult = e.streamTell(s.stream, &streamPosition);
    TraceReturn(s, "VwStreamTell: " + std::to_string(tellResult) + "; position " + std::to_string(streamPosition));

    const bool read = ReadRecordDirectly(s, position);

    TraceCall(s, "VwSetData(" + HexBytes(saved, sizeof saved) + ")");
    e.setData(saved, s.proc);
    TraceReturn(s, "VwSetData");
    TraceCall(s, "VwStreamSeek(" + std::to_string(streamPosition) + ")");
    const int16_t seekResult = e.streamSeek(s.stream, &streamPosition);
    TraceReturn(s, "VwStreamSeek: " + std::to_string(seekResult));

    if (!MakeBatch(s) || s.outOfMemory || !read || s.batch.empty()) return nullptr;
    return &s.batch[0];
}

bool ReadRecordDirectly(SdbSession& s, uint32_t position) {
    const bool failedBefore = s.file.readFailed();
    TraceCall(s, "VwStreamReadRecord(" + std::to_string(position) + ")");
    const int16_t result = Entry(s).streamReadRecord(s.stream, position, s.proc);
    TraceReturn(s, "VwStreamReadRecord: " + std::to_string(result));
    return !(s.file.readFailed() && !failedBefore);
}

std::string StatusMessage(const SdbSession& s) {
    const std::string read = Counted(s.recordsRead, "record", "records") + " read";
    switch (s.status) {
        case SDB_STATUS_TRUNCATED:
            // With 7 of 10 announced records read, the message names the missing rest. Once the
            // announced count is reached, the cut can only lie inside the last record.
            if (s.recordsRead < s.announcedRecords) {
                return "the data ends before the " + Counted(s.announcedRecords, "record", "records") +
                       " the header announces; " + read;
            }
            return "the data ends inside the last record (record " + std::to_string(s.recordsRead) + ")";
        case SDB_STATUS_READ_ERROR:
            return "the file could not be read; " + read;
        case SDB_STATUS_NO_MEMORY:
            return "out of memory; " + read;
        // Ready, stopped and complete need no explanation and give an empty text.
        default:
            return std::string();
    }
}

}  // namespace sdb::host
