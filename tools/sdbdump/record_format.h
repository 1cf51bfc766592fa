// sdbdump's record formats.  Each format is a RecordFormat of its own file
// (table_format.cpp, csv_format.cpp, jsonl_format.cpp); a new one is a class
// in a file of its own, a member of Format, a row of kFormatNames and a case
// of MakeRecordFormat (record_format.cpp), and a line of --help
// (arguments.cpp).  (The SQLite export
// writes a database file rather than stdout: sqlite_export.h.)
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "columns.h"
#include "output.h"
#include "sdb/host/session.h"

namespace sdb::tools::dump {

enum class Format { kTable, kCsv, kJsonl };

struct FormatName {
    const char* name;  // as --format takes it
    Format format;
};
std::span<const FormatName> FormatNames();

struct FormatOptions {
    Format format = Format::kTable;
    bool header = true;
    bool typedHeader = false;  // csv: name:type:width, as sdbmake takes it
    char delimiter = ',';
    std::string nullText;
    CellOptions cells;
};

class RecordFormat {
  public:
    RecordFormat(const SdbSession* session, const FormatOptions& options, std::vector<Column> columns, Output* out);
    virtual ~RecordFormat() = default;
    RecordFormat(const RecordFormat&) = delete;
    RecordFormat& operator=(const RecordFormat&) = delete;

    // Before the first record, once (nothing for a format without a header).
    virtual void Header() = 0;
    virtual void Record(const SdbRecord& record) = 0;

  protected:
    // The value of a column in a record as text; nothing when it is missing.
    std::optional<std::string> Cell(const Column& column, const SdbRecord& record) const {
        return CellText(session_, column, record, options_.cells);
    }
    bool rawText() const { return SdbSessionEncoding(session_) == SDB_ENCODING_RAW; }

    const SdbSession* session_;
    FormatOptions options_;
    std::vector<Column> columns_;
    Output* out_;
};

// The format the options name, over the columns chosen (ChooseColumns).
std::unique_ptr<RecordFormat> MakeRecordFormat(const SdbSession* session, const FormatOptions& options,
                                               std::vector<Column> columns, Output* out);

// The formats, each in its file.
std::unique_ptr<RecordFormat> MakeTableFormat(const SdbSession* session, const FormatOptions& options,
                                              std::vector<Column> columns, Output* out);
std::unique_ptr<RecordFormat> MakeCsvFormat(const SdbSession* session, const FormatOptions& options,
                                            std::vector<Column> columns, Output* out);
std::unique_ptr<RecordFormat> MakeJsonlFormat(const SdbSession* session, const FormatOptions& options,
                                              std::vector<Column> columns, Output* out);

}  // namespace sdb::tools::dump
