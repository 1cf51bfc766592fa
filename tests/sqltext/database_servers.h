// PostgreSQL and MariaDB servers from Debian's packages, started for a test
// in a folder of its own: the data there, a Unix socket there and no TCP
// port, and stopped when the object goes (a test that fails stops them too).
// A machine without the server says why, and the tests skip.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tool_process.h"

namespace sdb::testing {

class DatabaseServer {
  public:
    virtual ~DatabaseServer() = default;
    // Empty when it runs; else why not (for the skip message).
    const std::string& missing() const { return missing_; }
    // The SQL text of the file loaded by the server's own client, which
    // stops at the first error.
    virtual ToolRun Load(const std::filesystem::path& sqlFile) = 0;
    // The rows of a query, their cells split, NULL as "NULL"; a failure
    // throws with the client's message.
    virtual std::vector<std::vector<std::string>> Query(const std::string& sql) = 0;

  protected:
    std::string missing_;
};

// PostgreSQL: initdb and pg_ctl of the newest /usr/lib/postgresql/*/bin, run
// as nobody when the test runs as root (PostgreSQL refuses root), psql.
class PostgresServer : public DatabaseServer {
  public:
    explicit PostgresServer(const std::filesystem::path& folder);
    ~PostgresServer() override;
    ToolRun Load(const std::filesystem::path& sqlFile) override;
    std::vector<std::vector<std::string>> Query(const std::string& sql) override;

  private:
    ToolRun AsServerUser(const std::string& program, const std::vector<std::string>& args) const;
    std::filesystem::path folder_;
    std::filesystem::path bin_;
    std::optional<unsigned> user_;
    bool running_ = false;
};

// MariaDB: mariadb-install-db, mariadbd in the background, the mariadb client.
class MariadbServer : public DatabaseServer {
  public:
    explicit MariadbServer(const std::filesystem::path& folder);
    ~MariadbServer() override;
    ToolRun Load(const std::filesystem::path& sqlFile) override;
    std::vector<std::vector<std::string>> Query(const std::string& sql) override;

  private:
    ToolRun Client(const std::vector<std::string>& args, const ToolInput& input = {}) const;
    std::filesystem::path folder_;
    pid_t server_ = -1;
};

}  // namespace sdb::testing
