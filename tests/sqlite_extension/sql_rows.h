// SQLite as the extension's tests use it: a connection that has loaded the
// built extension from beside the test, and the rows of a query with every
// value's storage class and bytes, to compare value by value.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sdb::testing {

// One value as SQLite gives it: its storage class and what it holds (a REAL
// as its 8 bytes, so that -0 and 0 differ).
struct SqlValue {
    int type = SQLITE_NULL;
    std::string bytes;  // TEXT, BLOB; a REAL's 8 bytes
    int64_t integer = 0;

    bool operator==(const SqlValue&) const = default;
};
void PrintTo(const SqlValue& value, std::ostream* os);

using SqlRows = std::vector<std::vector<SqlValue>>;

// A parameter of a query: an integer, a real or a text.
struct SqlParameter {
    int type;
    int64_t integer = 0;
    double real = 0;
    std::string text;
};
SqlParameter IntegerParameter(int64_t value);
SqlParameter RealParameter(double value);
SqlParameter TextParameter(const std::string& value);

// What a query gave: its rows, and SQLite's message when it failed (the rows
// then those stepped to before the failure).
struct SqlResult {
    SqlRows rows;
    std::optional<std::string> error;
};

class SqlConnection {
  public:
    // A database in memory with the extension loaded; a failure to load it
    // fails the test that made the connection.
    SqlConnection();
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    SqlResult Run(const std::string& sql, const std::vector<SqlParameter>& parameters = {}) const;
    // The rows of a query that must succeed (a failure fails the test).
    SqlRows Rows(const std::string& sql, const std::vector<SqlParameter>& parameters = {}) const;
    // The message of a statement that must fail.
    std::string Error(const std::string& sql) const;

  private:
    sqlite3* db_ = nullptr;
};

// The extension's file beside the running test.
std::string ExtensionBeside();

}  // namespace sdb::testing
