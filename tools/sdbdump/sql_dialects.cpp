#include "sql_dialects.h"

#include <cmath>
#include <vector>

#include "formats.h"
#include "sdb/host/session.h"
#include "sdb/host/text.h"
#include "sqlite_export.h"

namespace sdb::tools::dump {

namespace {

constexpr SqlDialect kDialects[] = {
    {
        .kind = SqlDialectKind::kSqlite,
        .name = "sqlite",
        .alias = "sqlite3",
        .title = "SQLite",
        .positionType = "INTEGER",
        .numberType = "REAL",
        .dateType = "TEXT",
        .timeType = "TEXT",
        .varcharTexts = false,
        .firstYear = 1,
        .unheldAsBytes = true,
        .createInTransaction = true,
        .mostNameLength = 0,
        .namesInCharacters = false,
        .carriageReturn = "char(13)",
        .preamble = "",
        .begin = "BEGIN;",
        .postscript = "",
        .tableOptions = "",
    },
    {
        .kind = SqlDialectKind::kPostgres,
        .name = "postgres",
        .alias = "postgresql",
        .title = "PostgreSQL",
        .positionType = "BIGINT",
        .numberType = "DOUBLE PRECISION",
        .dateType = "DATE",
        .timeType = "TIME",
        .varcharTexts = false,
        .firstYear = 1,
        .unheldAsBytes = false,
        .createInTransaction = true,
        .mostNameLength = 63,
        .namesInCharacters = false,
        // The strings are standard ones, '' their only escape, whatever the
        // server's default.
        .carriageReturn = "chr(13)",
        .preamble = "SET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\n",
        .begin = "BEGIN;",
        .postscript = "",
        .tableOptions = "",
    },
    {
        .kind = SqlDialectKind::kMysql,
        .name = "mysql",
        .alias = "mariadb",
        .title = "MySQL",
        .positionType = "BIGINT",
        .numberType = "DOUBLE",
        .dateType = "DATE",
        .timeType = "TIME",
        .varcharTexts = true,
        .firstYear = 1000,  // the first year MySQL and MariaDB say their DATE holds
        .unheldAsBytes = false,
        .createInTransaction = false,
        .mostNameLength = 64,
        .namesInCharacters = true,
        .carriageReturn = nullptr,
        // Backslashes escape whatever the server's mode (TRADITIONAL is a
        // strict one: a value that does not fit is an error, not cut), and
        // the session's mode is put back at the end.
        .preamble = "SET NAMES utf8mb4;\n"
                    "SET @sdbdump_sql_mode = @@SESSION.sql_mode;\n"
                    "SET SESSION sql_mode = 'TRADITIONAL';\n",
        .begin = "START TRANSACTION;",
        .postscript = "SET SESSION sql_mode = @sdbdump_sql_mode;\n",
        .tableOptions = " DEFAULT CHARSET=utf8mb4",
    },
};

bool IsMysql(const SqlDialect& dialect) {
    return dialect.kind == SqlDialectKind::kMysql;
}

}  // namespace

const SqlDialect* FindSqlDialect(std::string_view name) {
    const std::string lower = sdb::host::AsciiLower(std::string(name));
    for (const SqlDialect& d : kDialects) {
        if (lower == d.name || (d.alias != nullptr && lower == d.alias)) return &d;
    }
    return nullptr;
}

const char* SqlDialectChoices() {
    static const std::string choices = [] {
        std::vector<std::string> names;
        for (const SqlDialect& d : kDialects) names.emplace_back(d.name);
        return ChoiceList(names, false);
    }();
    return choices.c_str();
}

bool SqlNameFits(const SqlDialect& dialect, const std::string& name) {
    if (dialect.mostNameLength == 0) return true;
    size_t length = 0;
    for (char c : name) {
        // A UTF-8 character is counted at its first byte.
        if (!dialect.namesInCharacters || (static_cast<unsigned char>(c) & 0xC0) != 0x80) ++length;
    }
    return length <= dialect.mostNameLength;
}

std::string SqlName(const SqlDialect& dialect, const std::string& name) {
    if (!IsMysql(dialect)) return QuotedIdentifier(name);
    std::string out = "`";
    for (char c : name) {
        if (c == '`') out += '`';
        out += c;
    }
    return out + "`";
}

std::string SqlString(const SqlDialect& dialect, std::string_view text) {
    const bool backslashes = IsMysql(dialect);
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        if (c == '\'') {
            out += "''";
        } else if (c == '\r' && !backslashes) {
            out += std::string("' || ") + dialect.carriageReturn + " || '";
        } else if (!backslashes) {
            out += c;
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\x1a') {
            out += "\\Z";
        } else {
            out += c;
        }
    }
    return out + '\'';
}

std::optional<std::string> SqlNumber(const SqlDialect& dialect, double value) {
    const bool postgres = dialect.kind == SqlDialectKind::kPostgres;
    if (std::isnan(value)) {
        if (postgres) return "'NaN'::double precision";
        return std::nullopt;
    }
    if (std::isinf(value)) {
        if (postgres) return value > 0 ? "'Infinity'::double precision" : "'-Infinity'::double precision";
        if (IsMysql(dialect)) return std::nullopt;
        return value > 0 ? "1e999" : "-1e999";  // SQLite reads a number past the doubles as an infinity
    }
    char text[32];
    SdbFormatNumber(value, text);
    std::string out = text;
    const bool point = out.find_first_of(".e") != std::string::npos;
    // A numeric constant of PostgreSQL has no negative zero: the sign goes
    // through float8's own input.
    if (postgres && std::signbit(value) && value == 0) return "'-0'::double precision";
    // MySQL reads a literal without an exponent as a DECIMAL, one with it as a
    // DOUBLE; SQLite one without a point or an exponent as an INTEGER.
    if (IsMysql(dialect) && out.find('e') == std::string::npos) out += "e0";
    if (!IsMysql(dialect) && !postgres && !point) out += ".0";
    return out;
}

std::string SqlBlob(const uint8_t* bytes, size_t length) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "X'";
    for (size_t i = 0; i < length; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out + "'";
}

}  // namespace sdb::tools::dump
