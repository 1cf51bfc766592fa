// --format sql: a CREATE TABLE in the types of the dialect asked for, then the
// records as INSERTs of up to kBatchRows rows, in one transaction (SQL text on
// stdout, for the database a user runs: sql_dialects.h).  With --schema the
// CREATE TABLE alone.

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "arguments.h"
#include "formats.h"
#include "record_format.h"
#include "run.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "sdb/host/text.h"
#include "sql_dialects.h"
#include "sqlite_export.h"

namespace sdb::tools::dump {

namespace {

// Whichever of this and kBatchBytes is reached first closes an INSERT: 1,200 short records become
// statements of 500, 500 and 200 rows.
constexpr size_t kBatchRows = 500;
// An INSERT is closed at this size too, well below the packet size a MySQL
// server takes by default.
constexpr size_t kBatchBytes = 1 << 20;
// The bytes of a MySQL row: a VARCHAR(n) takes up to 4n + 2 in utf8mb4, a
// TEXT 12, any other column at most 8 here.
constexpr size_t kMysqlRowBytes = 65535;
constexpr size_t kMysqlTextColumnBytes = 12;
constexpr size_t kMysqlOtherColumnBytes = 8;

// CreateTable picks a column's type by this kind and AppendValue its literal, both through
// SqlKindOf, so that the declared type and the values agree.
enum class SqlKind { kPosition, kText, kNumber, kDate, kTime };

// A column without a field is the positions column. A meaning other than text, date or time is
// written as a number.
SqlKind SqlKindOf(const Column& column) {
    if (column.field == nullptr) return SqlKind::kPosition;
    switch (sdb::format::ValueMeaningOf(column.field->type)) {
        case sdb::format::ValueMeaning::kText:
            return SqlKind::kText;
        case sdb::format::ValueMeaning::kDate:
            return SqlKind::kDate;
        case sdb::format::ValueMeaning::kTime:
            return SqlKind::kTime;
        default:
            return SqlKind::kNumber;
    }
}

// Why a value of a kind became NULL, for the warning.
std::string UnheldReason(SqlKind kind, const SqlDialect& d) {
    // The default is reached for times alone: AppendValue sends no position or text to
    // AppendUnheld, so neither is ever counted.
    switch (kind) {
        case SqlKind::kNumber:
            return std::string("a NaN or an infinity, which ") + d.title + "'s " + d.numberType + " does not hold";
        case SqlKind::kDate:
            return std::string("a day no calendar shows or before ") + std::to_string(d.firstYear) + "-01-01, which " +
                   d.title + "'s DATE does not hold";
        default:
            return "a fraction of a day that is not finite";
    }
}

// Header, then Record for each record, then End. Rows gather in rows_ and go out as whole INSERT
// statements, so End has to flush what is left before it closes the transaction.
class SqlFormat : public RecordFormat {
  public:
    // The dialect pointer must be set by now, as CompleteSql does. d_ is declared before table_
    // and so is ready when the table name is quoted with it.
    SqlFormat(const SdbSession* session, const FormatOptions& options, std::vector<Column> columns, Output* out)
        : RecordFormat(session, options, std::move(columns), out),
          d_(*options_.sql.dialect),
          table_(SqlName(d_, options_.sql.table)),
          unheld_(columns_.size(), 0) {}

    void Header() override {
        if (options_.sql.schemaOnly) {
            out_->Write(CreateTable());
            return;
        }
        out_->Write(d_.preamble);
        // A table created before the transaction begins outlives a ROLLBACK: a truncated file
        // leaves an empty table in MySQL, and no table in the other two.
        if (!d_.createInTransaction) out_->Write(CreateTable());
        out_->Line(d_.begin);
        if (d_.createInTransaction) out_->Write(CreateTable());
        // Built once and written again at the head of each batch. The columns are named, so the
        // values must follow in the order of columns_, as Record writes them.
        insert_ = "INSERT INTO " + table_ + " (";
        for (size_t i = 0; i < columns_.size(); ++i) insert_ += (i == 0 ? "" : ", ") + SqlName(d_, columns_[i].name);
        insert_ += ") VALUES\n";
    }

    void Record(const SdbRecord& record) override {
        // The separator goes before a row, not after it, so the last row needs nothing removed
        // when Flush adds the semicolon.
        rows_ += rowCount_ == 0 ? "(" : ",\n(";
        for (size_t i = 0; i < columns_.size(); ++i) {
            if (i > 0) rows_ += ", ";
            AppendValue(i, record);
        }
        rows_ += ')';
        // The size is tested after the row is added, so a statement may pass kBatchBytes by up to
        // one row.
        if (++rowCount_ == kBatchRows || rows_.size() >= kBatchBytes) Flush();
    }

    void End() override {
        if (options_.sql.schemaOnly) return;
        Flush();
        const SdbStatus status = SdbSessionStatus(session_);
        // Any other status still commits. The three named here mean that records may be absent,
        // and a partial load is then kept only when asked for.
        const bool whole =
            status != SDB_STATUS_TRUNCATED && status != SDB_STATUS_READ_ERROR && status != SDB_STATUS_NO_MEMORY;
        if (whole || options_.sql.keepPartial) {
            out_->Line("COMMIT;");
        } else {
            out_->Line("ROLLBACK;");
            Warning(options_.sql.source + ": the SQL ends with ROLLBACK, so that it loads none of the records read" +
                    (status == SDB_STATUS_TRUNCATED ? " (--keep-partial commits them)" : ""));
        }
        // Written after COMMIT and ROLLBACK alike, so that MySQL's session mode is put back in
        // both cases.
        out_->Write(d_.postscript);
        // One warning per column with its total, rather than one per value. Columns whose dialect
        // keeps such values as bytes stay at 0 and are passed over.
        for (size_t i = 0; i < columns_.size(); ++i) {
            if (unheld_[i] == 0) continue;
            Warning(options_.sql.source + ": " + sdb::host::Counted(unheld_[i], "value", "values") + " of column " +
                    columns_[i].name + " " + (unheld_[i] == 1 ? "is " : "are ") +
                    UnheldReason(SqlKindOf(columns_[i]), d_) + ": NULL in the SQL");
        }
    }

  private:
    // The column types, then the statement.
    std::string CreateTable() const {
        std::vector<std::string> types;
        size_t rowBytes = 0;
        for (const Column& c : columns_) {
            // Each text column is first counted as a TEXT, so that the room the later columns need
            // at least is set aside before an early one grows into a VARCHAR.
            rowBytes += SqlKindOf(c) == SqlKind::kText ? kMysqlTextColumnBytes : kMysqlOtherColumnBytes;
        }
        for (const Column& c : columns_) {
            switch (SqlKindOf(c)) {
                case SqlKind::kPosition:
                    types.emplace_back(d_.positionType);
                    break;
                case SqlKind::kText: {
                    // VARCHAR(n) in column order while the row has room; TEXT for the rest.
                    const uint32_t n = sdb::format::TextCharacterLimit(c.field->width);
                    const size_t bytes = 4 * static_cast<size_t>(n) + 2;
                    // This column's TEXT bytes are already in rowBytes, so the subtraction cannot
                    // wrap. With two texts of 10,000 characters (40,002 bytes each), rowBytes
                    // starts at 24; the first makes it 40,014 and becomes VARCHAR, the second
                    // would make it 80,004 and becomes TEXT. A narrower text after it may still
                    // fit.
                    if (d_.varcharTexts && rowBytes - kMysqlTextColumnBytes + bytes <= kMysqlRowBytes) {
                        rowBytes += bytes - kMysqlTextColumnBytes;
                        types.push_back("VARCHAR(" + std::to_string(n) + ")");
                    } else {
                        types.emplace_back("TEXT");
                    }
                    break;
                }
                case SqlKind::kNumber:
                    types.emplace_back(d_.numberType);
                    break;
                case SqlKind::kDate:
                    types.emplace_back(d_.dateType);
                    break;
                case SqlKind::kTime:
                    types.emplace_back(d_.timeType);
                    break;
            }
        }
        std::string sql = "CREATE TABLE " + table_ + " (\n";
        for (size_t i = 0; i < columns_.size(); ++i) {
            sql += "  " + SqlName(d_, columns_[i].name) + " " + types[i] + (i + 1 < columns_.size() ? ",\n" : "\n");
        }
        return sql + ")" + d_.tableOptions + ";\n";
    }

    void Flush() {
        // An INSERT with no rows is not valid SQL. This covers a file without records, and an End
        // that comes just after a full batch.
        if (rowCount_ == 0) return;
        out_->Write(insert_);
        rows_ += ";\n";
        out_->Write(rows_);
        rows_.clear();
        rowCount_ = 0;
    }

    // A value the column's type does not hold: its bytes where the dialect
    // keeps them so, else NULL, counted for the warning.
    void AppendUnheld(size_t i, const uint8_t* bytes) {
        // These bytes lose nothing, so they are not counted and bring no warning.
        if (d_.unheldAsBytes) {
            rows_ += SqlBlob(bytes, sdb::format::kEightByteValueSize);
            return;
        }
        ++unheld_[i];
        rows_ += "NULL";
    }

    // Appends one literal to rows_. The order of the tests matters: a position has no field to
    // look up, and a missing value has no bytes to decode.
    void AppendValue(size_t i, const SdbRecord& record) {
        const Column& c = columns_[i];
        const SqlKind kind = SqlKindOf(c);
        if (kind == SqlKind::kPosition) {
            rows_ += std::to_string(record.position);
            return;
        }
        const SdbValue& v = record.values[c.field->valueIndex];
        // A value missing from the record is a plain NULL and is not counted in unheld_, which is
        // for values that were there and could not be kept.
        if (v.bytes == nullptr) {
            rows_ += "NULL";
            return;
        }
        if (kind == SqlKind::kText) {
            rows_ += SqlString(d_, *Cell(c, record));
            return;
        }
        const double number = SdbValueDouble(v.bytes);
        std::array<char, SDB_FORMATTED_VALUE_SIZE> text{};
        if (kind == SqlKind::kNumber) {
            // Empty for a NaN in SQLite and MySQL, and for an infinity in MySQL; PostgreSQL has a
            // literal for each.
            const std::optional<std::string> literal = SqlNumber(d_, number);
            if (literal) {
                rows_ += *literal;
            } else {
                AppendUnheld(i, v.bytes);
            }
            return;
        }
        // Both formatters return 0 when they have no text for the number. The year is tested for
        // dates alone, since a time's text starts with its hour. In MySQL 0999-12-31 gives 999,
        // below 1000, and becomes NULL; the other dialects start at year 1 and keep it.
        const bool shown = kind == SqlKind::kDate
                               ? SdbFormatDate(number, SdbSessionDateBase(session_), text.data()) != 0
                               : SdbFormatTime(number, text.data()) != 0;
        // yyyy-mm-dd: the year is the text before the first '-'.
        if (shown && (kind != SqlKind::kDate || std::atoi(text.data()) >= d_.firstYear)) {
            rows_ += SqlString(d_, text.data());
        } else {
            AppendUnheld(i, v.bytes);
        }
    }

    // Refers to a row of the static dialect table, which outlives the format.
    const SqlDialect& d_;
    const std::string table_;
    std::string insert_;
    // The rows of the INSERT not yet written, without its head or its semicolon; rowCount_ is
    // reset together with it.
    std::string rows_;
    size_t rowCount_ = 0;
    std::vector<uint64_t> unheld_;  // per column: the values made NULL
};

// The dialect, the table and the messages' file name, once every option is taken.
std::optional<std::string> CompleteSql(Options* o) {
    // Fills in what SqlFormat reads later and returns a message when the options do not go
    // together. It needs at least one file in files.
    SqlTextOptions& so = o->format.sql;
    if (so.dialect == nullptr) so.dialect = FindSqlDialect("sqlite");  // as sqlite3's own .dump
    if (o->encoding == SDB_ENCODING_RAW) {
        return "--format sql writes its texts in UTF-8; --encoding raw does not go with it";
    }
    std::string why;
    // The name comes from the same --table option as the sqlite export's.
    if (!ChooseTableName(o->sqliteOptions.table, o->files[0], &so.table, &why)) return why;
    // The name is measured before quoting, as the quotes are no part of it, and before any SQL is
    // written. A name of 40 two-byte characters is 80 bytes: too long for PostgreSQL's 63 bytes,
    // but within MySQL's 64 characters.
    if (!SqlNameFits(*so.dialect, so.table)) {
        return "the table name '" + so.table + "' is longer than " + so.dialect->title +
               " takes; name a shorter one with --table";
    }
    so.source = o->files[0];
    so.keepPartial = o->sqliteOptions.keepPartial;
    // Makes Header write the CREATE TABLE alone and End write nothing, so that no transaction is
    // opened or closed.
    so.schemaOnly = o->schema;
    return std::nullopt;
}

}  // namespace

// A const object at namespace scope is local to its file unless declared extern; constinit has it
// set up at compile time, before any code runs that might look through the formats.
extern constinit const FormatRow kSqlFormat = {
    .name = "sql",
    .summary = "sql (below)",
    .make = &MakeFormat<SqlFormat>,
    .takes = "--dialect --table --keep-partial",
    .refuses = "--raw --no-header --delimiter --null",
    .complete = &CompleteSql,
    .schemaIsHeader = true,
    .sectionHeading = "sql (--format sql --dialect D):",
    .sectionNote =
        "SQL text on stdout: a CREATE TABLE, named as for sqlite (--table), then\n"
        "BEGIN, the records as INSERTs of up to 500 rows, and COMMIT (--schema:\n"
        "the CREATE TABLE alone); a truncated FILE ends\n"
        "with ROLLBACK instead (exit 5) unless --keep-partial. Names are quoted,\n"
        "\"x\" (MySQL `x`); texts are UTF-8 string literals (MySQL: backslash\n"
        "escapes, its sql_mode set for the load and put back after); a number is\n"
        "the shortest literal that reads back as the same double. Types: text\n"
        "TEXT (MySQL VARCHAR(width) while the row has room), numbers REAL, DOUBLE\n"
        "PRECISION or DOUBLE, dates and times ISO 8601 TEXT in SQLite, DATE and\n"
        "TIME elsewhere. SQLite keeps a NaN and a day or time no calendar shows\n"
        "as their 8 bytes (a BLOB), as --format sqlite does; PostgreSQL has\n"
        "'NaN' and 'Infinity'; the rest, and MySQL's days before 1000-01-01, are\n"
        "NULL with a warning. SQLite and MySQL store -0 as 0. A text's CR is\n"
        "joined in as char(13) (PostgreSQL chr(13)): sqlite3 and psql drop a CR\n"
        "before a line end, in a string too.",
};

}  // namespace sdb::tools::dump
