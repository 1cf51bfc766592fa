// The C API of a session (session.h): opening, the schema, reading, and the
// one rule for NULL arguments.

#include <new>
#include <string>

#include "document.h"
#include "session_impl.h"

using sdb::host::CopyOut;

// Carries each C call over to the C++ session behind it: NULL arguments are answered first, and
// failures in the guarded calls come out as results, not as exceptions. An open checks its
// arguments, makes the session, lets OpenSessionDocument fill it, and then either hands it to the
// caller or closes it again. The encoding may still be sought beside the reading, so the functions
// that depend on it call FinishEncoding before they look. ReadBatch fills the session's batch,
// into which SdbSessionBatchRecord points, and a read that throws leaves that batch empty.
static_assert(SDB_MOST_RECORDS == sdb::format::kMostRecords, "the C API's most records are the header's");

namespace {

// SdbSessionOpen, or SdbSessionOpenSibling over the file `sameFile` holds.
SdbResult OpenSession(const std::string& path, const SdbSessionOptions* options, sdb::host::FileHostIo* sameFile,
                      SdbSession** session, char* error, size_t errorSize) {
    // Lives to the end of the function, because o may refer to it while the document is opened.
    SdbSessionOptions defaults;
    SdbSessionOptionsInit(&defaults);
    const SdbSessionOptions& o = options != nullptr ? *options : defaults;
    // The nothrow form makes a failed allocation a NULL to test, so that it is reported as
    // SDB_ERROR_MEMORY.
    SdbSession* s = new (std::nothrow) SdbSession();
    if (s == nullptr) {
        CopyOut("out of memory", error, errorSize);
        return SDB_ERROR_MEMORY;
    }
    // Set before the document is opened, so that the open itself can already be traced.
    s->trace = o.trace;
    s->traceContext = o.traceContext;
    SdbResult result;
    std::string message;
    try {
        result = sdb::host::OpenSessionDocument(*s, path, o, &message, sameFile);
    } catch (const std::bad_alloc&) {
        result = SDB_ERROR_MEMORY;
        message = "out of memory";
    }
    if (result != SDB_OK) {
        // The memory result can also be returned without a message; the caller then reads the same
        // words as after a bad_alloc.
        if (result == SDB_ERROR_MEMORY && message.empty()) message = "out of memory";
        CopyOut(message, error, errorSize);
        // Closing frees whatever the open had got hold of before it failed. The caller's pointer
        // is still the NULL that CheckOpenArguments put there.
        SdbSessionClose(s);
        return result;
    }
    *session = s;
    return SDB_OK;
}

// What both opens check first: a place for the session (set to NULL), and
// what it is opened from.
SdbResult CheckOpenArguments(SdbSession** session, bool hasSource, const char* noSource, char* error,
                             size_t errorSize) {
    if (session == nullptr) {
        CopyOut("no place for the session", error, errorSize);
        return SDB_ERROR_ARGUMENT;
    }
    *session = nullptr;
    // Comes after the pointer is set to NULL, so a caller who ignores the result finds no stale
    // session.
    if (!hasSource) {
        CopyOut(noSource, error, errorSize);
        return SDB_ERROR_ARGUMENT;
    }
    return SDB_OK;
}

}  // namespace

extern "C" {

void SdbSessionOptionsInit(SdbSessionOptions* options) {
    if (options == nullptr) return;
    options->filterPath = nullptr;
    options->bufferKb = -1;
    options->encoding = SDB_ENCODING_AUTO;
    options->trace = nullptr;
    options->traceContext = nullptr;
}

SdbResult SdbSessionOpen(const char* path, const SdbSessionOptions* options, SdbSession** session, char* error,
                         size_t errorSize) {
    const SdbResult checked = CheckOpenArguments(session, path != nullptr, "no file named", error, errorSize);
    if (checked != SDB_OK) return checked;
    return OpenSession(path, options, nullptr, session, error, errorSize);
}

SdbResult SdbSessionOpenSibling(SdbSession* first, const SdbSessionOptions* options, SdbSession** sibling, char* error,
                                size_t errorSize) {
    const SdbResult checked =
        CheckOpenArguments(sibling, first != nullptr, "no session to open the file of", error, errorSize);
    if (checked != SDB_OK) return checked;
    try {
        // The first session's encoding search is brought to its end before a second session opens
        // over the same file.
        sdb::host::FinishEncoding(*first);
        // The sibling gets the address of the first session's file object along with its name.
        return OpenSession(first->fileName, options, &first->file, sibling, error, errorSize);
    } catch (const std::bad_alloc&) {  // the copy of the name
        CopyOut("out of memory", error, errorSize);
        return SDB_ERROR_MEMORY;
    }
}

// Takes NULL, and also a session whose open failed halfway, as OpenSession hands it one.
void SdbSessionClose(SdbSession* session) {
    if (session == nullptr) return;
    session->search.reset();  // its thread ended before anything it reads goes
    try {
        sdb::host::ReleaseDocument(*session);
    } catch (...) {
        // Only the trace can fail here; the release goes on without it.
        session->trace = nullptr;
        // The first call may have stopped partway, so ReleaseDocument has to cope with what it has
        // already released.
        sdb::host::ReleaseDocument(*session);
    }
    delete session;
}

uint32_t SdbSessionFieldCount(const SdbSession* s) {
    // Counts fields without values too, so it can exceed SdbSessionValueFieldCount: five fields,
    // one of them without values, give 5 here and 4 there.
    return s != nullptr ? static_cast<uint32_t>(s->fields.size()) : 0;
}

const SdbField* SdbSessionField(const SdbSession* s, uint32_t index) {
    // The pointer goes into the session's own vector and is no longer valid once the session is
    // closed.
    return s != nullptr && index < s->fields.size() ? &s->fields[index] : nullptr;
}

const char* SdbSessionColumnName(const SdbSession* s, uint32_t fieldIndex) {
    if (s != nullptr) sdb::host::FinishEncoding(*s);
    return s != nullptr && fieldIndex < s->columnNames.size() ? s->columnNames[fieldIndex].c_str() : nullptr;
}

uint32_t SdbSessionValueFieldCount(const SdbSession* s) {
    return s != nullptr ? static_cast<uint32_t>(s->valueFields.size()) : 0;
}

uint32_t SdbSessionAnnouncedRecords(const SdbSession* s) {
    return s != nullptr ? s->announcedRecords : 0;
}

int32_t SdbSessionFixedLayout(const SdbSession* s) {
    return s != nullptr && s->fixedLayout ? 1 : 0;
}

int64_t SdbSessionFileSize(const SdbSession* s) {
    return s != nullptr ? s->file.size() : 0;
}

int64_t SdbSessionFileBytes(SdbSession* s, int64_t offset, uint8_t* out, size_t count) {
    // An offset below 0 gives -1 just as a NULL does; an offset past the end is left to
    // CopyBytesAside.
    if (s == nullptr || out == nullptr || offset < 0) return -1;
    return s->file.CopyBytesAside(offset, out, count);
}

int32_t SdbSessionDateBase(const SdbSession* s) {
    return s != nullptr ? s->dateBase : 0;
}

SdbEncoding SdbSessionEncoding(const SdbSession* s) {
    if (s != nullptr) sdb::host::FinishEncoding(*s);
    return s != nullptr ? s->decoder.encoding() : SDB_ENCODING_CP437;
}

uint64_t SdbSessionReplacementCount(const SdbSession* s) {
    if (s == nullptr) return 0;
    // While textsAside holds, the texts read go to the search and are not counted in replacements.
    // Without taking them up first, their U+FFFD would be missing from the answer.
    if (s->textsAside) s->search->TakeUp(const_cast<SdbSession&>(*s));
    return s->replacements;
}

int32_t SdbSessionEncodingChoice(const SdbSession* s, SdbEncodingChoice* choice) {
    if (s == nullptr || choice == nullptr) return 0;
    sdb::host::FinishEncoding(*s);
    *choice = s->encodingChoice;
    return 1;
}

uint32_t SdbSessionReadBatch(SdbSession* s, uint32_t maxRecords) {
    if (s == nullptr) return 0;
    try {
        return sdb::host::ReadBatch(*s, maxRecords);
    } catch (...) {
        // Drops a half-filled batch, so that index 0 already gives NULL; the status tells this 0
        // from others. Whatever was thrown, it is reported as lack of memory.
        s->batch.clear();
        s->status = SDB_STATUS_NO_MEMORY;
        return 0;
    }
}

const SdbRecord* SdbSessionBatchRecord(const SdbSession* s, uint32_t index) {
    return s != nullptr && index < s->batch.size() ? &s->batch[index] : nullptr;
}

SdbStatus SdbSessionStatus(const SdbSession* s) {
    return s != nullptr ? s->status : SDB_STATUS_READY;
}

uint32_t SdbSessionRecordsRead(const SdbSession* s) {
    return s != nullptr ? s->recordsRead : 0;
}

size_t SdbSessionStatusMessage(const SdbSession* s, char* out, size_t outSize) {
    std::string message;
    try {
        if (s != nullptr) sdb::host::FinishEncoding(*s);
        if (s != nullptr) message = sdb::host::StatusMessage(*s);
    } catch (...) {
        message.clear();
    }
    // Returns the whole length even when the text is cut: 40 characters into a buffer of 16 write
    // 15 and a zero byte, and return 40.
    return CopyOut(message, out, outSize);
}

int32_t SdbSessionFindRecord(SdbSession* s, uint32_t position, uint32_t* before, uint32_t* after) {
    if (s == nullptr) {
        // Both neighbours are set even without a session, so the caller never reads them unset.
        // The result is 0 here, while -1 is kept for a search that threw.
        if (before != nullptr) *before = UINT32_MAX;
        if (after != nullptr) *after = UINT32_MAX;
        return 0;
    }
    try {
        sdb::host::FinishEncoding(*s);
        return sdb::host::FindRecord(*s, position, before, after);
    } catch (...) {
        return -1;
    }
}

const SdbRecord* SdbSessionReadAt(SdbSession* s, uint32_t position) {
    if (s == nullptr) return nullptr;
    try {
        sdb::host::FinishEncoding(*s);
        return sdb::host::ReadAt(*s, position);
    } catch (...) {
        // Also empties what an earlier batch held. Unlike in SdbSessionReadBatch, the status is
        // not changed here.
        s->batch.clear();
        return nullptr;
    }
}

}  // extern "C"
