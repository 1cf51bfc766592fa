#include "check.h"

#include <cstdio>
#include <string>
#include <vector>

#include "exit_status.h"
#include "output.h"
#include "records.h"
#include "run.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "sdb/host/text.h"

namespace sdb::tools::dump {

namespace {

namespace f = sdb::format;

// The file's own bytes, as the session holds them, for the block headers the
// filter does not report.
class FileBytes {
  public:
    explicit FileBytes(SdbSession* session) : session_(session), size_(SdbSessionFileSize(session)) {}
    int64_t size() const { return size_; }
    // The n bytes at offset, or fewer where the file ends.
    std::vector<uint8_t> Read(int64_t offset, size_t n) {
        std::vector<uint8_t> bytes;
        if (offset >= size_) return bytes;
        bytes.resize(static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - offset)));
        if (SdbSessionFileBytes(session_, offset, bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size())) {
            bytes.clear();
        }
        return bytes;
    }
    // A block's kind and body length; false when its header is not whole.
    bool BlockHeader(int64_t at, uint8_t* kind, uint32_t* length) {
        const std::vector<uint8_t> h = Read(at, f::kBlockHeaderSize);
        if (h.size() < f::kBlockHeaderSize) return false;
        *kind = h[f::kBlockKindOffset];
        *length = static_cast<uint32_t>(h[f::kBlockLengthOffset] | h[f::kBlockLengthOffset + 1] << 8);
        return true;
    }

  private:
    SdbSession* session_;
    int64_t size_;
};

struct Finding {
    int64_t offset;
    std::string what;
};

std::string FieldLabel(const SdbSession* session, uint32_t i) {
    return "field " + std::to_string(i + 1) + " " + sdb::host::Quoted(SdbSessionColumnName(session, i));
}

// What the definitions say that no record can hold.
void CheckDefinitions(const SdbSession* session, std::vector<Finding>* findings) {
    for (uint32_t i = 0; i < SdbSessionFieldCount(session); ++i) {
        const SdbField& field = *SdbSessionField(session, i);
        const int64_t at = f::kDefinitionsOffset + int64_t{f::kDefinitionSize} * i;
        if (!f::HasValues(field.type)) {
            findings->push_back({at + f::kDefinitionTypeOffset,
                                 FieldLabel(session, i) + ": the type code " + std::to_string(field.type) +
                                     " is not one of " + std::to_string(f::kFirstTypeCode) + " to " +
                                     std::to_string(f::kLastTypeCode) + ", so the field never has a value"});
        } else if (f::IsTextType(field.type) && field.width < 1) {
            findings->push_back(
                {at + f::kDefinitionWidthOffset,
                 FieldLabel(session, i) + ": a text of width " + std::to_string(field.width) + " holds no character"});
        } else if (f::IsEightByteType(field.type) && field.width < static_cast<int>(f::kEightByteValueSize)) {
            findings->push_back({at + f::kDefinitionWidthOffset, FieldLabel(session, i) + ": the width " +
                                                                     std::to_string(field.width) +
                                                                     " is narrower than the field's 8-byte value"});
        }
    }
}

// The bytes a record's flag bytes and values take, from the values the
// filter reported and the definitions: in the fixed layout the fields' widths
// as the filter adds them up, in the packed one what each value takes.
int64_t RecordBytes(const SdbSession* session, const SdbRecord& record, bool fixed) {
    const uint32_t fields = SdbSessionFieldCount(session);
    int64_t bytes = fields;  // the flag bytes
    for (uint32_t i = 0; i < fields; ++i) {
        const SdbField& field = *SdbSessionField(session, i);
        if (fixed) {
            bytes += field.width;
            continue;
        }
        if (field.valueIndex < 0) continue;  // read as nothing at all
        const SdbValue& value = record.values[field.valueIndex];
        bytes +=
            f::PackedValueBytes(field.type, static_cast<int16_t>(field.width), value.bytes != nullptr, value.length);
    }
    return bytes;
}

std::string Bytes(int64_t n) {
    return sdb::host::Counted(static_cast<uint64_t>(n), "byte", "bytes");
}

// The passed-over blocks from *at up to `until` (the next record's block, or
// the end of the file); false when a block that is not passed over stands
// in the way (its offset stays in *at).
bool PassOver(FileBytes& file, int64_t* at, int64_t until, uint32_t* passed, std::vector<Finding>* findings) {
    while (*at < until) {
        uint8_t kind = 0;
        uint32_t length = 0;
        if (!file.BlockHeader(*at, &kind, &length)) {
            findings->push_back(
                {*at, "the file ends after " + Bytes(file.size() - *at) + " of a block header (a header is 4 bytes)"});
            *at = file.size();
            return true;
        }
        if (!f::IsPassedOverBlockKind(kind)) return false;
        const int64_t end = *at + f::kBlockHeaderSize + length;
        if (end > file.size()) {
            findings->push_back({*at, "the passed-over block runs past the end of the file: its " + Bytes(length) +
                                          " end at " + std::to_string(end) + ", the file at " +
                                          std::to_string(file.size())});
        }
        ++*passed;
        *at = end;
    }
    return true;
}

struct FileCheck {
    int status = kExitOk;
    uint32_t records = 0;
    uint32_t passed = 0;
    std::vector<Finding> findings;
};

FileCheck CheckFile(const Options& o, const std::string& name) {
    FileCheck c;
    SdbSession* session = OpenSession(o, name, nullptr, &c.status);
    if (session == nullptr) return c;
    FileBytes file(session);
    CheckDefinitions(session, &c.findings);
    const std::vector<uint8_t> word = file.Read(f::kFirstBlockOffsetOffset, 2);
    int64_t at = word.size() == 2 ? (word[0] | word[1] << 8) : file.size();  // the open checked it is there
    const bool fixed = SdbSessionFixedLayout(session) != 0;
    ReadRecords(session, std::nullopt, [&](uint32_t batch, uint32_t) {
        for (uint32_t i = 0; i < batch; ++i) {
            const SdbRecord& record = *SdbSessionBatchRecord(session, i);
            const int64_t block = int64_t{record.position} - f::kBlockHeaderSize;
            PassOver(file, &at, block, &c.passed, &c.findings);
            if (at != block) {
                c.findings.push_back(
                    {block, "the record block is not where the block chain leads (" + std::to_string(at) + ")"});
            }
            uint8_t kind = 0;
            uint32_t length = 0;
            file.BlockHeader(block, &kind, &length);
            const int64_t blockEnd = int64_t{record.position} + length;
            const int64_t recordEnd = int64_t{record.position} + RecordBytes(session, record, fixed);
            if (recordEnd > file.size()) {
                c.findings.push_back({record.position,
                                      "the record runs past the end of the file: its flag bytes "
                                      "and values end at " +
                                          std::to_string(recordEnd) + ", the file at " + std::to_string(file.size())});
            } else if (blockEnd > file.size()) {
                c.findings.push_back({block, "the record block runs past the end of the file: its " + Bytes(length) +
                                                 " end at " + std::to_string(blockEnd) + ", the file at " +
                                                 std::to_string(file.size())});
            } else if (recordEnd != blockEnd) {
                c.findings.push_back({block, "the record block holds " + Bytes(length) +
                                                 ", its flag bytes and values take " +
                                                 Bytes(recordEnd - record.position)});
            }
            ++c.records;
            at = blockEnd;
        }
        return true;
    });
    const uint32_t announced = SdbSessionAnnouncedRecords(session);
    switch (SdbSessionStatus(session)) {
        case SDB_STATUS_READ_ERROR:
            Error(name + ": the file could not be read; " + sdb::host::Counted(c.records, "record", "records") +
                  " read");
            c.status = kExitInput;
            break;
        case SDB_STATUS_NO_MEMORY:
            Error(name + ": out of memory; " + sdb::host::Counted(c.records, "record", "records") + " read");
            c.status = kExitMemory;
            break;
        default:
            if (c.records < announced) {
                c.findings.push_back(
                    {std::min(at, file.size()), "the data ends after " + std::to_string(c.records) + " of the " +
                                                    sdb::host::Counted(announced, "record", "records") +
                                                    " the header announces"});
            } else if (!PassOver(file, &at, file.size(), &c.passed, &c.findings)) {
                c.findings.push_back({at, "a record block after the " +
                                              sdb::host::Counted(announced, "record", "records") +
                                              " the header announces"});
            }
            break;
    }
    SdbSessionClose(session);
    if (c.status == kExitOk && !c.findings.empty()) c.status = kExitDamaged;
    return c;
}

// Which of two statuses tells more of what went wrong: a file that could
// not be checked before one that is no database, before a damaged one.
int Worse(int a, int b) {
    const int order[] = {kExitFilter, kExitMemory, kExitInput, kExitRefused, kExitDamaged, kExitOk};
    for (int status : order) {
        if (a == status || b == status) return status;
    }
    return a;
}

}  // namespace

int RunCheck(const Options& o) {
    Output out(stdout);
    int status = kExitOk;
    for (const std::string& name : o.files) {
        const FileCheck c = CheckFile(o, name);
        const std::string shown = sdb::host::Printable(name);
        for (const Finding& finding : c.findings) {
            out.Line(shown + ": offset " + std::to_string(finding.offset) + ": " + sdb::host::Printable(finding.what));
        }
        if (c.status == kExitOk) {
            out.Line(shown + ": no problem found: " + sdb::host::Counted(c.records, "record", "records") + ", " +
                     sdb::host::Counted(c.passed, "block", "blocks") + " passed over");
        }
        status = Worse(status, c.status);
    }
    out.Flush();
    const int written = sdb::tools::FinishStdout(kTool);  // a write error outranks what was read
    return written != kExitOk ? written : status;
}

}  // namespace sdb::tools::dump
