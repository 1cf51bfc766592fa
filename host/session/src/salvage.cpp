#include "salvage.h"

#include <algorithm>
#include <optional>

#include "document.h"
#include "salvage_blocks.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "sdb/host/text.h"
#include "session_impl.h"

namespace sdb::host {

namespace {

namespace f = sdb::format;

// What the field table says that no record can be told by: empty when a
// record's bytes follow from it.  A type code is told as the damage list
// tells it.
std::string TableDamage(const SdbSession& s) {
    if (s.fields.empty()) return "the file has no field, so no record block tells itself from another";
    for (const DamageEntry& entry : s.damage.entries()) {
        if (entry.kind == SDB_DAMAGE_TYPE_CODE) return "the field table is damaged: " + entry.message;
    }
    return std::string();
}

// A run of blocks that stand, each beginning where the one before ends.
struct StandingRun {
    size_t blocks = 0;
    std::vector<int64_t> records;  // the offsets of its record blocks
    int64_t lastBlock = -1;
    bool lastIsRecord = false;
    int64_t stop = 0;  // where it ends: the end of the file, or a block that does not stand
};

class Scan {
  public:
    Scan(SdbSession& s, BlockReader& reader) : s_(s), r_(reader) {}

    void Run() {
        const int64_t size = r_.size();
        const int64_t first = FirstBlockOffset();
        const int64_t definitionsEnd = static_cast<int64_t>(f::DefinitionsEnd(s_.fields.size()));
        int64_t at = first;
        bool atFirst = true;
        while (at < size && !r_.failed()) {
            const StandingRun run = Follow(at);
            const bool wasFirst = atFirst;
            atFirst = false;
            if (run.blocks > 0 && (run.blocks >= 2 || run.stop == size || (wasFirst && at == first))) {
                Close(at);
                at = Take(run);
            } else if (lost_ || !Mend(at, &at)) {
                int64_t from = at + 1;
                if (wasFirst && definitionsEnd < at) {
                    // The first block offset may be the damaged word: look from
                    // where the definitions end.
                    movedFirst_ = true;
                    Open(definitionsEnd,
                         "the first block offset says " + std::to_string(first) + ", where no block stands");
                    from = definitionsEnd;
                } else {
                    Open(at, Why(at));
                }
                at = NextCandidate(from);
                continue;
            }
            while (at < size && !lost_ && Mend(at, &at)) {
            }
            if (at < size && !lost_) Open(at, Why(at));
        }
        Close(std::max(at, size));
        NoteHeader(first);
    }

  private:
    // The header words the scan did not follow: the first block offset, when
    // no block stands there, and a record count below the records found.
    void NoteHeader(int64_t first) {
        const std::vector<uint32_t>& found = s_.salvage.positions;
        if (movedFirst_) {
            Note(SDB_SALVAGE_MENDED, SDB_DAMAGE_OFF_CHAIN, f::kFirstBlockOffsetOffset, 2,
                 "the first block offset says " + std::to_string(first) + ", where no block stands; " +
                     (found.empty()
                          ? std::string("no record block stands anywhere: the field definitions may not be the ones "
                                        "the records were written with")
                          : "the first record that stands begins at " + std::to_string(found[0])));
        }
        if (found.size() > s_.announcedRecords) {
            Note(SDB_SALVAGE_MENDED, SDB_DAMAGE_AFTER_COUNT, f::kRecordCountOffset, 2,
                 "the header announces " + Counted(s_.announcedRecords, "record", "records") + ", " +
                     std::to_string(found.size()) + " stand: the records after the count come back too");
        }
    }

    int64_t FirstBlockOffset() {
        return r_.Byte(f::kFirstBlockOffsetOffset) | r_.Byte(f::kFirstBlockOffsetOffset + 1) << 8;
    }

    StandingRun Follow(int64_t at) {
        StandingRun run;
        while (at < r_.size()) {
            const Block b = r_.At(at);
            if (!r_.Stands(b)) break;
            ++run.blocks;
            run.lastBlock = at;
            run.lastIsRecord = !b.passedOver;
            if (!b.passedOver) run.records.push_back(at);
            at = b.end;
        }
        run.stop = at;
        return run;
    }

    // Whether the damage may reach into the last record of a run: at a run
    // of zero bytes where the next header should be, zeros that may hide a
    // change; at the end of the file, zeros that reach back into its flag
    // bytes (the file's end zeroed from inside the record).
    bool LastMayBeDamaged(const StandingRun& run) {
        if (!run.lastIsRecord) return false;
        const int64_t position = run.lastBlock + f::kBlockHeaderSize;
        const int64_t zeros = r_.ZerosBefore(position, run.stop);
        if (run.stop == r_.size()) return zeros < position + static_cast<int64_t>(s_.fields.size());
        return r_.ZeroHeaderAt(run.stop) && r_.ZerosMayHideDamage(position, run.stop, zeros, run.stop);
    }

    // Takes the records of a run, the last of them not when the damage may
    // reach into it (it is told instead).  Where the run ends.
    int64_t Take(const StandingRun& run) {
        const bool doubtful = LastMayBeDamaged(run);
        for (size_t i = 0; i + (doubtful ? 1 : 0) < run.records.size(); ++i) Found(run.records[i]);
        if (doubtful) {
            Open(run.lastBlock, run.stop < r_.size()
                                    ? "a record block that ends in zero bytes running on into a run of zero bytes "
                                      "where the next block header should be: they may have replaced some of its values"
                                    : "a record block whose values and some of whose flag bytes are zero bytes up to "
                                      "the end of the file: they may have replaced what it held");
        }
        return run.stop;
    }

    // The chain breaks at `at`: a record block there whose length alone is
    // wrong is taken when its record ends where a run of standing blocks
    // begins (or at the end of the file); *next is then where that run ends.
    bool Mend(int64_t at, int64_t* next) {
        const Block b = r_.At(at, true);
        const int64_t position = at + f::kBlockHeaderSize;
        if (!b.whole || b.passedOver || b.recordEnd <= position || b.recordEnd > r_.size()) return false;
        // Only the length may be wrong: byte 0 and the kind are a record
        // block's as they are written, 0 and 0.
        if (r_.Byte(at) != 0 || r_.Byte(at + f::kBlockKindOffset) != f::kRecordBlockKind) return false;
        const StandingRun run = Follow(b.recordEnd);
        if (b.recordEnd != r_.size() && run.blocks < 2 && run.stop != r_.size()) return false;
        if (r_.ZeroHeaderAt(at) &&
            r_.ZerosMayHideDamage(position, b.recordEnd, position, r_.ZerosAfter(position, b.recordEnd))) {
            return false;
        }
        Note(SDB_SALVAGE_MENDED, SDB_DAMAGE_BLOCK_LENGTH, at, f::kBlockHeaderSize,
             "the block length says " + Counted(b.length, "byte", "bytes") + ", but its record takes " +
                 Counted(static_cast<uint64_t>(b.recordEnd - at - f::kBlockHeaderSize), "byte", "bytes") +
                 " and the next block stands right after them: the record is brought back");
        Found(at);
        *next = Take(run);
        return true;
    }

    // Why no block stands at `at`.
    std::string Why(int64_t at) {
        const int64_t size = r_.size();
        if (at + f::kBlockHeaderSize > size) {
            return "the file ends " + Counted(static_cast<uint64_t>(size - at), "byte", "bytes") +
                   " into a block header (a header is 4 bytes)";
        }
        if (r_.ZeroHeaderAt(at)) return "a run of zero bytes where a block header should be";
        const Block b = r_.At(at, true);
        if (b.passedOver) {
            return "a passed-over block whose " + Counted(b.length, "byte", "bytes") + " run past the end of the file";
        }
        const int64_t position = at + f::kBlockHeaderSize;
        if (b.recordEnd > size) {
            return "the file ends inside a record: its flag bytes and values run past the end of the file";
        }
        return "a record block holds " + Counted(b.length, "byte", "bytes") + ", its flag bytes and values take " +
               Counted(static_cast<uint64_t>(b.recordEnd - position), "byte", "bytes");
    }

    // The next offset from `from` on where a record block stands, or the end
    // of the file.
    int64_t NextCandidate(int64_t from) {
        for (int64_t q = from; q + f::kBlockHeaderSize <= r_.size() && !r_.failed(); ++q) {
            if (r_.MayStand(q) && r_.Stands(r_.At(q))) return q;
        }
        return r_.size();
    }

    void Found(int64_t block) { s_.salvage.positions.push_back(static_cast<uint32_t>(block + f::kBlockHeaderSize)); }

    void Open(int64_t at, std::string why) {
        if (!lost_) lost_ = Lost{at, std::move(why)};
    }
    void Close(int64_t at) {
        if (!lost_) return;
        if (at > lost_->start)
            Note(SDB_SALVAGE_LOST, SDB_DAMAGE_LOST_RANGE, lost_->start, at - lost_->start, lost_->why);
        lost_.reset();
    }

    void Note(SdbSalvageKind kind, SdbDamageKind damage, int64_t offset, int64_t length, std::string reason) {
        s_.salvage.damageKinds.push_back(damage);
        s_.salvage.reasons.push_back(std::move(reason));
        s_.salvage.notes.push_back({offset, length, kind, nullptr});
    }

    struct Lost {
        int64_t start;
        std::string why;
    };
    SdbSession& s_;
    BlockReader& r_;
    std::optional<Lost> lost_;
    bool movedFirst_ = false;  // no block stands at the first block offset
};

// The notes in file order, each pointing at its reason, and each an entry
// of the session's damage list: a lost range as one, damage passed by as the
// kind it is.
void FinishNotes(SdbSession& s) {
    SalvageState& v = s.salvage;
    std::vector<size_t> order(v.notes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return v.notes[a].offset < v.notes[b].offset; });
    SalvageState sorted;
    for (const size_t i : order) {
        sorted.notes.push_back(v.notes[i]);
        sorted.reasons.push_back(std::move(v.reasons[i]));
        sorted.damageKinds.push_back(v.damageKinds[i]);
    }
    v.notes.swap(sorted.notes);
    v.reasons.swap(sorted.reasons);
    v.damageKinds.swap(sorted.damageKinds);
    for (size_t i = 0; i < v.notes.size(); ++i) {
        const SdbSalvageNote& note = v.notes[i];
        v.notes[i].reason = v.reasons[i].c_str();
        const auto record = std::lower_bound(v.positions.begin(), v.positions.end(),
                                             static_cast<uint32_t>(note.offset + f::kBlockHeaderSize));
        const bool ofRecord = v.damageKinds[i] == SDB_DAMAGE_BLOCK_LENGTH && record != v.positions.end();
        s.damage.Add(note.offset, v.damageKinds[i],
                     ofRecord ? static_cast<uint32_t>(record - v.positions.begin()) + 1 : 0, -1,
                     note.kind == SDB_SALVAGE_LOST
                         ? Counted(static_cast<uint64_t>(note.length), "byte", "bytes") + ": " + v.reasons[i]
                         : v.reasons[i]);
    }
}

}  // namespace

SdbResult StartSalvage(SdbSession& s, std::string* error) {
    if (s.salvage.active) return SDB_OK;
    if (s.status != SDB_STATUS_READY || s.recordsRead > 0) {
        *error = "a salvage read begins before the first read";
        return SDB_ERROR_ARGUMENT;
    }
    *error = TableDamage(s);
    if (!error->empty()) {
        *error = "cannot salvage: " + *error + "; salvage does not guess a table";
        return SDB_ERROR_FORMAT;
    }
    s.salvage = SalvageState();
    BlockReader reader(s);
    const SdbResult opened = reader.Open();
    if (opened != SDB_OK) {
        *error = "the file could not be read again for the salvage scan";
        return opened;
    }
    Scan(s, reader).Run();
    if (reader.failed()) {
        s.salvage = SalvageState();
        *error = "the file could not be read";
        return SDB_ERROR_FILE;
    }
    FinishNotes(s);
    s.salvage.active = true;
    s.recordPositions = s.salvage.positions;
    s.positionsKnown = true;
    return SDB_OK;
}

uint32_t ReadSalvagedBatch(SdbSession& s, uint32_t maxRecords) {
    SalvageState& v = s.salvage;
    const size_t count = std::min<size_t>(maxRecords == 0 ? 1 : maxRecords, v.positions.size() - v.next);
    bool read = true;
    size_t done = 0;
    while (done < count && read && !s.outOfMemory) read = ReadRecordDirectly(s, v.positions[v.next + done++]);
    v.next += done;
    s.recordsRead += static_cast<uint32_t>(done);
    const bool made = MakeBatch(s);
    if (s.outOfMemory || !made) {
        s.status = SDB_STATUS_NO_MEMORY;
    } else if (!read) {
        s.status = SDB_STATUS_READ_ERROR;
    } else {
        s.status = v.next == v.positions.size() ? SDB_STATUS_COMPLETE : SDB_STATUS_STOPPED;
    }
    return static_cast<uint32_t>(s.batch.size());
}

}  // namespace sdb::host

extern "C" {

SdbResult SdbSessionSalvage(SdbSession* s, char* error, size_t errorSize) {
    if (s == nullptr) {
        sdb::host::CopyOut(std::string(), error, errorSize);
        return SDB_OK;
    }
    std::string message;
    SdbResult result;
    try {
        sdb::host::FinishEncoding(*s);  // the scan reads through filter instances of its own
        result = sdb::host::StartSalvage(*s, &message);
    } catch (...) {
        s->salvage = sdb::host::SalvageState();
        message = "out of memory";
        result = SDB_ERROR_MEMORY;
    }
    sdb::host::CopyOut(result == SDB_OK ? std::string() : message, error, errorSize);
    return result;
}

uint32_t SdbSessionSalvagedRecords(const SdbSession* s) {
    return s != nullptr ? static_cast<uint32_t>(s->salvage.positions.size()) : 0;
}

uint32_t SdbSessionSalvageNoteCount(const SdbSession* s) {
    return s != nullptr ? static_cast<uint32_t>(s->salvage.notes.size()) : 0;
}

const SdbSalvageNote* SdbSessionSalvageNoteAt(const SdbSession* s, uint32_t index) {
    return s != nullptr && index < s->salvage.notes.size() ? &s->salvage.notes[index] : nullptr;
}

}  // extern "C"
