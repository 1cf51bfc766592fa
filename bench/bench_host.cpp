/*
 * Plays the host for the filter: it answers IO calls from a byte array and takes in the breaks,
 * values and field descriptions. RegisterRoutines passes the callbacks along with the sink's
 * address, which returns to them as the first user word. ReadDocument runs setup, open, section,
 * read and close in that order, while ReadRecords follows the sink's counters to know when to
 * stop. The io object and the sink must outlive the open document.
 */
#include "bench_host.h"

#include <cstring>

#include "sdb/field_types.h"

namespace sdb::bench {

namespace {

CountingIo* Self(HostIo* io) {
    return reinterpret_cast<CountingIo*>(io);
}

int32_t Read(HostIo* self, void* buf, uint32_t size, uint32_t* count) {
    CountingIo* io = Self(self);
    ++io->reads;
    // A negative position counts as the end, so nothing is left to read and the call still returns
    // 0 with a count of zero.
    const uint64_t at = io->position < 0 ? io->size : static_cast<uint64_t>(io->position);
    const uint64_t left = at < io->size ? io->size - at : 0;
    // The cast loses nothing, as left is below a 32-bit size there: 10 bytes left and 64 wanted
    // give 10.
    const uint32_t n = left < size ? static_cast<uint32_t>(left) : size;
    if (n != 0) {
        std::memcpy(buf, io->data + at, n);
        ++io->filledReads;
    }
    io->position += n;
    io->bytesRead += n;
    *count = n;
    return 0;
}

int32_t MoveTo(CountingIo* io, int16_t origin, int64_t offset) {
    ++io->seeks;
    // Origin 0 is the start, 1 the current position, and other values the end: size 100 with
    // offset -4 gives 96.
    const int64_t base = origin == 0 ? 0 : origin == 1 ? io->position : static_cast<int64_t>(io->size);
    io->position = base + offset;
    // A negative position is kept although the call fails; a position past the end is accepted,
    // and Read then delivers nothing.
    return io->position < 0 ? -1 : 0;
}

int32_t Seek(HostIo* self, int16_t origin, uint32_t offset) {
    return MoveTo(Self(self), origin, offset);
}
int32_t Seek64(HostIo* self, int16_t origin, int64_t offset) {
    return MoveTo(Self(self), origin, offset);
}

int32_t Tell(HostIo* self, uint32_t* pos) {
    CountingIo* io = Self(self);
    ++io->tells;
    *pos = static_cast<uint32_t>(io->position);
    return 0;
}

int32_t Tell64(HostIo* self, int64_t* pos) {
    CountingIo* io = Self(self);
    ++io->tells;
    *pos = io->position;
    return 0;
}

int32_t GetInfo(HostIo* self, int32_t /*request*/, void* /*info*/) {
    CountingIo* io = Self(self);
    ++io->infos;
    return io->getInfoAnswer;
}

HostSink* Sink(uint64_t user1) {
    return reinterpret_cast<HostSink*>(static_cast<uintptr_t>(user1));
}

uint16_t OnBreak(uint16_t kind, uint32_t position, uint64_t user1, uint64_t /*user2*/) {
    HostSink* sink = Sink(user1);
    if (kind != SDB_BREAK_RECORD) {
        ++sink->ends;
        return 0;
    }
    sink->sum += position;
    // Values reported after this break count from 0 again, in step with the indexes of textField.
    sink->field = 0;
    ++sink->records;
    if (sink->positions != nullptr) sink->positions->push_back(position);
    if (sink->probe != nullptr && (sink->records & 1023) == 0) sink->probe(sink);
    // records was raised above, so the first break compares 1 with stopAt. Answering 1 asks the
    // filter to stop.
    return sink->records == sink->stopAt ? 1 : 0;
}

void OnValue(const void* value, uint64_t user1, uint64_t /*user2*/) {
    HostSink* sink = Sink(user1);
    // Advanced before the null check, so that a missing value still takes up its place and later
    // fields keep their index.
    const int field = sink->field++;
    ++sink->values;
    if (value == nullptr) {
        ++sink->missing;
        return;
    }
    if (sink->work == HostWork::kCount) return;
    uint64_t word;  // what the value adds to the checksum
    if (field < HostSink::kMaxFields && sink->textField[field]) {
        word = FoldText(static_cast<const uint8_t*>(value), std::strlen(static_cast<const char*>(value)));
    } else {
        // Copies 8 bytes, so the value must be that long; memcpy asks for no alignment.
        std::memcpy(&word, value, sizeof word);
    }
    sink->sum = Fold(sink->sum, word);
}

void OnFieldInfo(const FieldInfoRecord* info, uint64_t user1, uint64_t /*user2*/) {
    HostSink* sink = Sink(user1);
    // Guards the array only: the count below goes on past kMaxFields.
    if (sink->fieldInfos < HostSink::kMaxFields)
        sink->textField[sink->fieldInfos] = info->valueClass == format::kTextInfoWords.valueClass;
    ++sink->fieldInfos;
}

}  // namespace

const char* HostWorkName(HostWork work) {
    return work == HostWork::kCount ? "count" : "fold";
}

CountingIo::CountingIo(const uint8_t* bytes, size_t length) : data(bytes), size(length) {
    // The entries follow HostIo's member order; a null marks an operation this host does not
    // offer.
    ops = HostIo{nullptr, &Read, nullptr, &Seek, &Tell, &GetInfo, nullptr, &Seek64, &Tell64};
}

void CountingIo::ClearCounts() {
    reads = filledReads = bytesRead = seeks = tells = infos = 0;
}

// Leaves stopAt and the field descriptions alone, so counting can restart while a document is
// open.
void HostSink::ClearCounts() {
    sum = records = values = missing = ends = 0;
    field = 0;
}

void RegisterRoutines(const host::EntryPoints& entry, FilterProc* proc, HostSink* sink) {
    entry.setSoRtn(SDB_RTN_BREAK, reinterpret_cast<void*>(&OnBreak), proc);
    entry.setSoRtn(SDB_RTN_FIELD_VALUE, reinterpret_cast<void*>(&OnValue), proc);
    entry.setSoRtn(SDB_RTN_FIELD_INFO, reinterpret_cast<void*>(&OnFieldInfo), proc);
    entry.setUser(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(sink)), 0, proc);
}

bool OpenAndSection(const host::EntryPoints& entry, CountingIo& io, HostSink& sink, OpenDocument* doc) {
    doc->proc = entry.allocProc();
    if (doc->proc == nullptr) return false;
    doc->stream = nullptr;
    entry.localUp(io.io(), &doc->stream, doc->proc);
    if (doc->stream == nullptr) {
        entry.freeProc(doc->proc);
        return false;
    }
    // Reset before the routines are registered, so this document's descriptions fill textField
    // from index 0.
    sink.fieldInfos = 0;
    RegisterRoutines(entry, doc->proc, &sink);
    FilterInfo info;
    if (entry.streamOpen(doc->stream, nullptr, nullptr, &info, doc->proc) != 0) {
        // Proc and stream both exist by now, so the full release applies; the exits above free
        // only what was made.
        CloseDocument(entry, *doc);
        return false;
    }
    entry.streamSection(doc->stream, doc->proc);
    return true;
}

void ReadRecords(const host::EntryPoints& entry, const OpenDocument& doc, HostSink& sink, uint64_t records) {
    // Counted from the records already seen, so a second call on an open document reads the next
    // ones: 100 seen and 50 wanted stop at 150.
    sink.stopAt = sink.records + records;
    // With 70000 records wanted, the first pass ends at 65535 and the second brings the other
    // 4465.
    while (sink.records < sink.stopAt) {
        const uint64_t before = sink.records;
        const int16_t result = entry.streamRead(doc.stream, doc.proc);
        // Stopped at the wanted record, the data ended, or nothing to read.
        if (result != 1 || sink.records == before) break;
        // The header's count is reached but the file holds more records.
        unsigned char position[SDB_READ_POSITION_SIZE];
        entry.getData(position, doc.proc);
        position[8] = 0;  // recordIndex, the low half of the third slot
        position[9] = 0;
        entry.setData(position, doc.proc);
    }
}

void CloseDocument(const host::EntryPoints& entry, const OpenDocument& doc) {
    entry.streamClose(doc.stream, doc.proc);
    HostIo* back = nullptr;
    entry.localDown(doc.stream, &back);
    // Freed last, because streamClose still needs it. The io object stays with the caller.
    entry.freeProc(doc.proc);
}

bool ReadDocument(const host::EntryPoints& entry, CountingIo& io, HostSink& sink, uint64_t records) {
    // Rewinding lets one io object serve many reads. The sink is not cleared, so its counts add up
    // until ClearCounts.
    io.position = 0;
    OpenDocument doc;
    if (!OpenAndSection(entry, io, sink, &doc)) return false;
    ReadRecords(entry, doc, sink, records);
    CloseDocument(entry, doc);
    // True even if fewer records came than were asked for; sink.records tells how many did.
    return true;
}

}  // namespace sdb::bench
