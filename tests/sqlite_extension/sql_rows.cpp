/*
 * Opens an in-memory SQLite database with the extension loaded, runs one statement at a time on it
 * and gives back typed values that a test can compare exactly. Run does the work: it prepares the
 * statement, Bind fills its parameters, each step becomes a row through ColumnValue, and the
 * statement is finalized before the result returns. Rows and Error wrap Run and turn the outcome
 * they don't expect into a test failure. PrintTo lets GoogleTest show the values that differ.
 */
#include "sql_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sdb/host/filter_library.h"

namespace sdb::testing {

void PrintTo(const SqlValue& value, std::ostream* os) {
    switch (value.type) {
        case SQLITE_NULL:
            *os << "NULL";
            return;
        case SQLITE_INTEGER:
            *os << "INTEGER " << value.integer;
            return;
        case SQLITE_FLOAT: {
            double real = 0;
            // The bytes must be the eight that ColumnValue stored for a REAL.
            std::memcpy(&real, value.bytes.data(), sizeof real);
            *os << "REAL " << ::testing::PrintToString(real) << (std::signbit(real) ? " (sign set)" : "");
            return;
        }
        case SQLITE_TEXT:
            *os << "TEXT " << ::testing::PrintToString(value.bytes);
            return;
        default:
            *os << "BLOB " << ::testing::PrintToString(value.bytes);
            return;
    }
}

SqlParameter IntegerParameter(int64_t value) {
    return {SQLITE_INTEGER, value, 0, {}};
}

SqlParameter RealParameter(double value) {
    return {SQLITE_FLOAT, 0, value, {}};
}

SqlParameter TextParameter(const std::string& value) {
    return {SQLITE_TEXT, 0, 0, value};
}

std::string ExtensionBeside() {
#ifdef _WIN32
    return sdb::host::ExecutableFolder() + "sdbsqlite.dll";
#else
    return sdb::host::ExecutableFolder() + "libsdbsqlite.so";
#endif
}

SqlConnection::SqlConnection() {
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "no database in memory";
        return;
    }
    // SQLite refuses to load extensions until the connection allows it, so this comes before the
    // load. The setting opens the C call alone, not the SQL function load_extension().
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    char* message = nullptr;
    if (sqlite3_load_extension(db_, ExtensionBeside().c_str(), nullptr, &message) != SQLITE_OK) {
        ADD_FAILURE() << "cannot load " << ExtensionBeside() << ": " << (message != nullptr ? message : "?");
    }
    sqlite3_free(message);
}

SqlConnection::~SqlConnection() {
    // SQLite refuses to close a connection that still has open statements; Run finalizes what it
    // prepares before it returns.
    sqlite3_close(db_);
}

namespace {

SqlValue ColumnValue(sqlite3_stmt* statement, int c) {
    SqlValue v;
    v.type = sqlite3_column_type(statement, c);
    if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, c));
        // A zero-length BLOB comes back as a null pointer, hence the empty literal. The length is
        // SQLite's own, so NUL bytes inside a value are kept.
        v.bytes.assign(data != nullptr ? data : "", static_cast<size_t>(sqlite3_column_bytes(statement, c)));
    } else if (v.type == SQLITE_FLOAT) {
        const double real = sqlite3_column_double(statement, c);
        v.bytes.assign(reinterpret_cast<const char*>(&real), sizeof real);
    } else if (v.type == SQLITE_INTEGER) {
        v.integer = sqlite3_column_int64(statement, c);
    }
    return v;
}

void Bind(sqlite3_stmt* statement, const std::vector<SqlParameter>& parameters) {
    for (size_t i = 0; i < parameters.size(); ++i) {
        const SqlParameter& p = parameters[i];
        // SQLite counts parameters from 1, so parameters[0] goes to index 1.
        const int at = static_cast<int>(i + 1);
        if (p.type == SQLITE_INTEGER) sqlite3_bind_int64(statement, at, p.integer);
        if (p.type == SQLITE_FLOAT) sqlite3_bind_double(statement, at, p.real);
        // The text is bound up to its first NUL, and SQLITE_TRANSIENT makes SQLite take its own
        // copy.
        if (p.type == SQLITE_TEXT) sqlite3_bind_text(statement, at, p.text.c_str(), -1, SQLITE_TRANSIENT);
    }
}

}  // namespace

SqlResult SqlConnection::Run(const std::string& sql, const std::vector<SqlParameter>& parameters) const {
    SqlResult result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        result.error = sqlite3_errmsg(db_);
        return result;
    }
    Bind(statement, parameters);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<SqlValue> row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) row.push_back(ColumnValue(statement, c));
        result.rows.push_back(std::move(row));
    }
    // A loop that ends in anything but SQLITE_DONE has failed; the rows read so far stay in the
    // result.
    if (rc != SQLITE_DONE) result.error = sqlite3_errmsg(db_);
    sqlite3_finalize(statement);
    return result;
}

SqlRows SqlConnection::Rows(const std::string& sql, const std::vector<SqlParameter>& parameters) const {
    SqlResult result = Run(sql, parameters);
    // The message is dereferenced only when the expectation fails, which is when there is one.
    EXPECT_FALSE(result.error) << sql << ": " << *result.error;
    return result.rows;
}

std::string SqlConnection::Error(const std::string& sql) const {
    const SqlResult result = Run(sql);
    EXPECT_TRUE(result.error) << sql << " succeeded";
    return result.error.value_or("");
}

}  // namespace sdb::testing
