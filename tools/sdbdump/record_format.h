// sdbdump's record formats.  Each format is a RecordFormat of its own file
// (table_format.cpp, csv_format.cpp, jsonl_format.cpp); a new one is a class
// there, a member of Format, and a row of kFormatNames.  (The SQLite export
// writes a database file rather than stdout: sqlite_export.h.)
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "columns.h"
#include "output.h"
#include "sdb/host/session.h"

namespace sdbdump {

enum class Format { kTable, kCsv, kJsonl };

struct FormatName {
    const char* name;  // as --format takes it
    Format format;
};
std::span<const FormatName> FormatNames();

struct FormatOptions {
    Format format = Format::kTable;
    bool header = true;
    char delimiter = ',';
    std::string nullText;
    bool raw = false;        // 8-byte values in hex
    bool positions = false;  // the record's position as the first column
};

class RecordFormat {
  public:
    RecordFormat(const SdbSession* session, const FormatOptions& options, Output* out);
    virtual ~RecordFormat() = default;
    RecordFormat(const RecordFormat&) = delete;
    RecordFormat& operator=(const RecordFormat&) = delete;

    // Before the first record, once (nothing for a format without a header).
    virtual void Header() = 0;
    virtual void Record(const SdbRecord& record) = 0;

  protected:
    // The value of a column in a record as text; nothing when it is missing.
    std::optional<std::string> Cell(const Column& column, const SdbRecord& record) const;
    bool rawText() const { return SdbSessionEncoding(session_) == SDB_ENCODING_RAW; }

    const SdbSession* session_;
    FormatOptions options_;
    Output* out_;
    std::vector<Column> columns_;
};

std::unique_ptr<RecordFormat> MakeRecordFormat(const SdbSession* session, const FormatOptions& options, Output* out);

// The formats, each in its file.
std::unique_ptr<RecordFormat> MakeTableFormat(const SdbSession* session, const FormatOptions& options, Output* out);
std::unique_ptr<RecordFormat> MakeCsvFormat(const SdbSession* session, const FormatOptions& options, Output* out);
std::unique_ptr<RecordFormat> MakeJsonlFormat(const SdbSession* session, const FormatOptions& options, Output* out);

}  // namespace sdbdump
