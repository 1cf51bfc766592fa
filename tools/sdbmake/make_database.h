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

namespace sdb::tools::make {

enum class Layout { kPacked, kFixed };

struct MakeOptions {
    Layout layout = Layout::kPacked;
    bool skipBlocks = false;  // a passed-over block between every two records
};

// The widest field: a definition's width is 16 bits, signed.  The other
// limits of what a database holds are the format's: kMostRecords,
// kMostFields, kDefinitionNameSize and kMaxBlockBodySize.
inline constexpr int kMaxWidth = INT16_MAX;

// The width of a field whose header cell names none (0: the cell must name
// one).
int DefaultWidth(uint8_t type);

// The type codes a header cell may name, first to last: "1 to 6".
std::string TypeCodeRange();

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

}  // namespace sdb::tools::make
