// From CSV text to a database: the header row names the fields, every further
// row is a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "code_page.h"
#include "csv_reader.h"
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

// Where the database goes as it is made, so that no more than a record of it
// is ever held: first the header and field definitions as they stand before
// any record (a record count of 0), then the blocks of the data area in
// order, and last, once every record is there, the header and definitions
// again, with the record count, to be written over the first ones.  A
// database output that cannot take a part throws.
class DatabaseOutput {
  public:
    virtual ~DatabaseOutput() = default;
    virtual void Append(const std::vector<uint8_t>& bytes) = 0;
    virtual void Finish(const std::vector<uint8_t>& header) = 0;
};

struct MadeDatabase {
    size_t records = 0;
    // What the input holds that does not read back as it was written, told
    // like a refusal but taken: for each text field whose texts hold a '~'
    // (which reads back as a space), the first such cell.
    std::vector<Refusal> warnings;
};

// Reads the whole CSV (a UTF-8 byte order mark at its start is dropped unless
// the encoding is raw) and puts the database out as it goes.  False, with
// *refusal filled, at the first thing in input order that does not fit; what
// was put out is then no database (Finish() never came) and is to be
// dropped.  Field names must be there and differ from each other, also
// without regard to case (as the columns of every output are named).  What
// the writer cannot encode throws std::invalid_argument.
bool MakeDatabase(CsvReader& reader, const MakeOptions& options, CodePageEncoder& encoder, DatabaseOutput& output,
                  MadeDatabase* made, Refusal* refusal);

}  // namespace sdb::tools::make
