/*
 * Writes a benchmark table's rows as a DBF file with shapelib, and reads such a file back with the
 * checksum functions the filter's host uses. MakeDbfFile goes through a temporary file on disk and
 * returns its bytes. ReadDbfFile gives those bytes to shapelib through file hooks, so that reading
 * touches no disk. The open hook finds its file through a variable shared by the whole file, so
 * two calls of ReadDbfFile must not overlap.
 */
#include "dbf_compare.h"

#include <shapefil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_host.h"
#include "sdb/writer.h"

namespace sdb::bench {

namespace {

// shapelib's file hooks over one file in memory, for reading; writing goes to
// a real file in a temporary folder.
struct MemoryFile {
    const std::vector<uint8_t>* bytes = nullptr;
    SAOffset at = 0;
};
// Carries the file into MemoryOpen, which receives no pointer of ours; set just for the duration
// of the open call.
MemoryFile* openFile = nullptr;

SAFile MemoryOpen(const char* /*name*/, const char* access) {
    if (access[0] != 'r' || openFile == nullptr) return nullptr;
    openFile->at = 0;
    return reinterpret_cast<SAFile>(openFile);
}
// Returns whole items, as fread does. With 10 bytes left, a request for 5 items of 4 bytes copies
// 2 items and moves on by 8 bytes.
SAOffset MemoryRead(void* p, SAOffset size, SAOffset count, SAFile file) {
    auto* f = reinterpret_cast<MemoryFile*>(file);
    const SAOffset left = f->at < f->bytes->size() ? f->bytes->size() - f->at : 0;
    const SAOffset n = size == 0 ? 0 : (size * count <= left ? count : left / size);
    std::memcpy(p, f->bytes->data() + f->at, n * size);
    f->at += n * size;
    return n;
}
SAOffset MemoryWrite(void*, SAOffset, SAOffset, SAFile) {
    return 0;
}
// A position past the end is accepted here; MemoryRead then finds nothing left.
SAOffset MemorySeek(SAFile file, SAOffset offset, int whence) {
    auto* f = reinterpret_cast<MemoryFile*>(file);
    f->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->at + offset : f->bytes->size() + offset;
    return 0;
}
SAOffset MemoryTell(SAFile file) {
    return reinterpret_cast<MemoryFile*>(file)->at;
}
int MemoryFlush(SAFile) {
    return 0;
}
// Nothing to free: the MemoryFile is a local variable of ReadDbfFile.
int MemoryClose(SAFile) {
    return 0;
}
int MemoryRemove(const char*) {
    return -1;
}
void MemoryError(const char* message) {
    std::fprintf(stderr, "shapelib: %s\n", message);
}
double MemoryAtof(const char* text) {
    return std::atof(text);
}

}  // namespace

// Returns an empty vector when the file could not be created or read back in full.
std::vector<uint8_t> MakeDbfFile(Table table, uint64_t records) {
    const std::vector<BenchField> fields = TableFields(table);
    // Rows differ between layouts because the seed does, so these are the rows of the packed
    // benchmark file.
    const std::vector<std::vector<writer::Cell>> rows = TableRows(table, Layout::kPacked);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("sdb_dbf_bench_" + std::to_string(std::rand()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "rows.dbf").string();
    std::vector<uint8_t> bytes;
    DBFHandle dbf = DBFCreate(path.c_str());
    if (dbf != nullptr) {
        for (const BenchField& field : fields) {
            const bool text = writer::IsTextType(field.type);
            // Whatever is not a text becomes a number 20 characters wide with 6 decimals, dates
            // and times included.
            DBFAddField(dbf, field.name, text ? FTString : FTDouble, text ? field.width : 20, text ? 0 : 6);
        }
        for (uint64_t r = 0; r < records; ++r) {
            // Rows start over after the tile: record 4096 holds row 0 again.
            const std::vector<writer::Cell>& row = rows[r % rows.size()];
            const int record = static_cast<int>(r);
            for (size_t k = 0; k < fields.size(); ++k) {
                const int field = static_cast<int>(k);
                const bool text = writer::IsTextType(fields[k].type);
                if (row[k].kind() == writer::Cell::Kind::kMissing) {
                    DBFWriteNULLAttribute(dbf, record, field);
                } else if (text) {
                    // The copy supplies the closing zero byte that shapelib needs to find the end
                    // of the text.
                    const std::string value(row[k].bytes().begin(), row[k].bytes().end());
                    DBFWriteStringAttribute(dbf, record, field, value.c_str());
                } else {
                    double number;
                    // The cell's bytes are taken as a double as they stand, so there must be at
                    // least eight of them.
                    std::memcpy(&number, row[k].bytes().data(), sizeof number);
                    DBFWriteDoubleAttribute(dbf, record, field, number);
                }
            }
        }
        // Must come before the file is read back, because closing writes out the last record and
        // the final header.
        DBFClose(dbf);
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fseek(f, 0, SEEK_END);
            bytes.resize(static_cast<size_t>(std::ftell(f)));
            std::fseek(f, 0, SEEK_SET);
            // A partial read gives no bytes at all rather than a file cut short.
            if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
            std::fclose(f);
        }
    }
    std::error_code ec;
    // The error_code form does not throw, so a folder that cannot be removed does not cost the
    // caller the result.
    std::filesystem::remove_all(folder, ec);
    return bytes;
}

// Returns the number of records read. When the file cannot be opened it returns 0 and leaves
// *checksum as it was.
uint64_t ReadDbfFile(const std::vector<uint8_t>& dbfBytes, uint64_t* checksum) {
    MemoryFile file;
    file.bytes = &dbfBytes;
    openFile = &file;
    SAHooks hooks{};
    hooks.FOpen = &MemoryOpen;
    hooks.FRead = &MemoryRead;
    hooks.FWrite = &MemoryWrite;
    hooks.FSeek = &MemorySeek;
    hooks.FTell = &MemoryTell;
    hooks.FFlush = &MemoryFlush;
    hooks.FClose = &MemoryClose;
    hooks.Remove = &MemoryRemove;
    hooks.Error = &MemoryError;
    hooks.Atof = &MemoryAtof;
    DBFHandle dbf = DBFOpenLL("rows.dbf", "rb", &hooks);
    openFile = nullptr;
    if (dbf == nullptr) return 0;
    const int records = DBFGetRecordCount(dbf);
    const int fields = DBFGetFieldCount(dbf);
    // Looked up once per field, so that the loop below does not ask for the type at each value.
    std::vector<bool> text(static_cast<size_t>(fields));
    for (int k = 0; k < fields; ++k)
        text[static_cast<size_t>(k)] = DBFGetFieldInfo(dbf, k, nullptr, nullptr, nullptr) == FTString;
    // Covers values alone, whereas HostSink::sum also takes in record positions, so the two sums
    // are not comparable.
    uint64_t sum = 0;
    for (int r = 0; r < records; ++r) {
        for (int k = 0; k < fields; ++k) {
            if (text[static_cast<size_t>(k)]) {
                // Folded at once, because shapelib may reuse the buffer behind this pointer at the
                // next read.
                const char* value = DBFReadStringAttribute(dbf, r, k);
                sum = Fold(sum, FoldText(reinterpret_cast<const uint8_t*>(value), std::strlen(value)));
            } else {
                const double value = DBFReadDoubleAttribute(dbf, r, k);
                uint64_t bits;
                // Folds the bit pattern, as OnValue does, and not a rounded number.
                std::memcpy(&bits, &value, sizeof bits);
                sum = Fold(sum, bits);
            }
        }
    }
    // Has to happen before returning, since the handle still refers to the local file object.
    DBFClose(dbf);
    *checksum = sum;
    return static_cast<uint64_t>(records);
}

}  // namespace sdb::bench
