// The SQL dialects of --format sql: how each quotes a name and a text, writes
// a number, names its column types, and which days its DATE holds.  One row
// per dialect (sql_dialects.cpp); sql_format.cpp lays the statements out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sdb::tools::dump {

enum class SqlDialectKind { kSqlite, kPostgres, kMysql };

struct SqlDialect {
    SqlDialectKind kind;
    const char* name;   // as --dialect takes it
    const char* alias;  // another name it takes, or nullptr
    const char* title;  // as a message names the database: "PostgreSQL"
    // The column types: the positions column, a number, a date, a time.
    const char* positionType;
    const char* numberType;
    const char* dateType;
    const char* timeType;
    // A text column: TEXT, or VARCHAR(width) while the row has room for it.
    bool varcharTexts;
    // The first year a DATE holds (the host library shows none past 9999).
    int firstYear;
    // A value its column's type cannot hold (a NaN, a day or time no
    // calendar shows) as its 8 bytes in file order, a BLOB, as the --format
    // sqlite export stores it; otherwise NULL, with a warning.
    bool unheldAsBytes;
    // The CREATE TABLE inside the transaction (MySQL ends a transaction at
    // any CREATE TABLE, so there it comes first).
    bool createInTransaction;
    // The most bytes, or with namesInCharacters characters, of a name (0: no
    // limit); a longer one is refused rather than cut by the database.
    size_t mostNameLength;
    bool namesInCharacters;
    // The SQL of a carriage return where the dialect has no escape for it in
    // a string: sqlite3's and psql's reading of a file drops a CR before a
    // line end, even inside a string, so a text's CRs are joined in by it.
    const char* carriageReturn;
    // The lines before anything else, and after the COMMIT.
    const char* preamble;
    const char* begin;
    const char* postscript;
    // After the closing parenthesis of a CREATE TABLE.
    const char* tableOptions;
};

const SqlDialect* FindSqlDialect(std::string_view name);
// "sqlite, postgres or mysql".
const char* SqlDialectChoices();

// Whether the database takes the name whole (PostgreSQL 63 bytes, MySQL
// 64 characters) rather than cut or refuse it.
bool SqlNameFits(const SqlDialect& dialect, const std::string& name);

// A name, quoted the dialect's way: "x" with "" doubled, MySQL `x` with ``
// doubled.
std::string SqlName(const SqlDialect& dialect, const std::string& name);

// A text (UTF-8, without a zero byte: the host library decodes none) as a
// string literal: '' for a quote; MySQL also escapes the backslash, the line
// ends and Ctrl-Z with a backslash, as its own dumps do.  Elsewhere a text
// with a CR is the literals of its pieces joined with || carriageReturn.
std::string SqlString(const SqlDialect& dialect, std::string_view text);

// A number as the shortest literal the dialect reads back as the same double,
// -0 with its sign; a NaN or an infinity as the dialect writes one.  Nothing
// for a value the dialect's type cannot hold (MySQL: NaN and infinities;
// SQLite: NaN).
std::optional<std::string> SqlNumber(const SqlDialect& dialect, double value);

// Eight bytes as a BLOB literal: X'0011...'.
std::string SqlBlob(const uint8_t* bytes, size_t length);

}  // namespace sdb::tools::dump
