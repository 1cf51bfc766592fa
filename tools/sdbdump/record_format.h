// A record format of sdbdump: the records on stdout, a line at a time.  Each
// is a RecordFormat of its own file (table_format.cpp, csv_format.cpp,
// jsonl_format.cpp) with its row (formats.h).
#pragma once

#include <string>
#include <vector>

#include "cell_text.h"
#include "columns.h"
#include "output.h"
#include "sdb/host/session.h"

namespace sdb::tools::dump {

struct SqlDialect;

// What --format sql is asked for (sql_format.cpp).
struct SqlTextOptions {
    const SqlDialect* dialect = nullptr;  // --dialect
    std::string table;                    // the table's name
    std::string source;                   // FILE, as the warnings name it
    bool keepPartial = false;             // a truncated FILE's records committed
    bool schemaOnly = false;              // --schema: the CREATE TABLE alone
};

// What the options ask of a record format.
struct FormatOptions {
    bool header = true;
    bool typedHeader = false;  // csv: name:type:width, as sdbmake takes it
    char delimiter = ',';
    std::string nullText;
    CellOptions cells;
    SqlTextOptions sql;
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
    // After the last record, once (nothing for a format without an end).
    virtual void End() {}

  protected:
    // The value of a column in a record as text, valid until the next cell;
    // nothing when it is missing.
    std::optional<std::string_view> Cell(const Column& column, const SdbRecord& record) {
        return cells_.Text(column, record);
    }
    bool rawText() const { return SdbSessionEncoding(session_) == SDB_ENCODING_RAW; }
    const CellWriter& cells() const { return cells_; }

    const SdbSession* session_;
    FormatOptions options_;
    std::vector<Column> columns_;
    Output* out_;

  private:
    CellWriter cells_;
};

}  // namespace sdb::tools::dump
