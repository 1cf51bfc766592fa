// From CSV text to a database: the header row names the fields, every further
// row is a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "code_page.h"
#include "refusal.h"
#include "sdb/writer/database_builder.h"
#include "sdb/writer/field_definition.h"

namespace sdbmake {

enum class Layout { kPacked, kFixed };

struct MakeOptions {
    Layout layout = Layout::kPacked;
    bool skipBlocks = false;  // a passed-over block between every two records
};

// Limits of what a database can hold.
inline constexpr size_t kMaxRecords = 65535;  // the header's record count is 16 bits
inline constexpr size_t kMaxFields = 2265;    // the data area must start below 0x10000
inline constexpr size_t kMaxNameBytes = 22;
inline constexpr int kMaxWidth = 32767;
inline constexpr int kEightByteWidthMin = 8;     // an 8-byte value needs 8 bytes of its width
inline constexpr size_t kMaxRecordBody = 65535;  // a block body's length is 16 bits

// The default width of an 8-byte field whose header cell names none.
int DefaultWidth(uint8_t type);

// One header cell, name:type:width, read into a field. The name is converted
// to the code page. False with a message when the cell does not describe a
// field that can be written.
bool ParseHeaderCell(std::string_view cell, CodePageEncoder& encoder, sdb::writer::FieldDefinition* field,
                     std::string* error);

// The bytes of the passed-over block put between two records with
// MakeOptions::skipBlocks, and the kind of the n-th such block (n from 0):
// 0x80 for even n, 0x40 for odd n.
extern const std::string_view kSkipBlockBody;
uint8_t SkipBlockKind(size_t n);

struct MadeDatabase {
    sdb::writer::DatabaseBuilder builder;
    size_t records = 0;
    // What the input holds that does not read back as it was written, told
    // like a refusal but taken: for each text field whose texts hold a '~'
    // (which reads back as a space), the first such cell.
    std::vector<Refusal> warnings;
};

// Reads the whole CSV (a UTF-8 byte order mark at its start is dropped unless
// the encoding is raw). False, with *refusal filled, at the first thing in
// input order that does not fit; nothing of the input is then used.  Field
// names must be there and differ from each other, also without regard to
// case (as the columns of every output are named).
bool MakeDatabase(std::string_view csv, const MakeOptions& options, CodePageEncoder& encoder, MadeDatabase* made,
                  Refusal* refusal);

}  // namespace sdbmake
