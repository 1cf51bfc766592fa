/*
 * Sets up private PostgreSQL and MariaDB servers for tests and talks to them through their
 * command-line clients, over a Unix socket in the server's folder. Each constructor goes through
 * finding the programs, creating the data folder and starting the server; a step that fails leaves
 * its reason in missing_ and ends the construction. Load and Query are of use only while missing_
 * is empty. PostgreSQL is started and stopped by pg_ctl, whereas MariaDB is a direct child process
 * that the object forks, polls until it answers, and later signals and reaps.
 */
#include "database_servers.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "sdb/host/text.h"

namespace sdb::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMariadbServer = "/usr/sbin/mariadbd";
constexpr const char* kMariadbInstall = "/usr/bin/mariadb-install-db";
constexpr const char* kMariadbClient = "/usr/bin/mariadb";
constexpr const char* kPsql = "/usr/bin/psql";
// How many times, half a second apart, a starting server is asked whether it
// takes clients: a bound on the wait, not a measure of speed.
constexpr int kReadyTries = 120;

// The lines of a client's output, each split at the separator.
std::vector<std::vector<std::string>> Cells(const std::string& out, char separator) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string_view line : sdb::host::SplitAt(out, '\n')) {
        // An empty line gives no row, so a newline at the end of the output adds none.
        if (line.empty()) continue;
        std::vector<std::string> row;
        // Each cell becomes a string of its own, since the rows outlive the client's output they
        // are cut from.
        for (const std::string_view cell : sdb::host::SplitAt(line, separator)) row.emplace_back(cell);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The newest PostgreSQL's programs.
fs::path PostgresBin() {
    std::vector<fs::path> found;
    std::error_code ec;
    // With an error code given, a folder that does not exist makes an empty loop instead of an
    // exception, and the result is then an empty path.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        if (fs::exists(entry.path() / "bin" / "initdb")) found.push_back(entry.path() / "bin");
    }
    if (found.empty()) return {};
    // The version is the name of the folder above bin, compared as a number: as text "9.6" would
    // sort after "16", as numbers 9 comes before 16. With several versions found, a name that does
    // not start with a number makes stoi throw.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return std::stoi(a.parent_path().filename().string()) < std::stoi(b.parent_path().filename().string());
    });
    return found.back();
}

}  // namespace

PostgresServer::PostgresServer(const fs::path& folder) : folder_(folder / "pg"), bin_(PostgresBin()) {
    if (bin_.empty() || !fs::exists(kPsql)) {
        missing_ = "PostgreSQL is not installed (Debian: postgresql)";
        return;
    }
    fs::create_directories(folder_);
    // user_ is set only under root; otherwise it stays empty and the server's programs get no
    // other user to run as.
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr) {
            missing_ = "no user 'nobody' to run PostgreSQL as (it refuses root)";
            return;
        }
        user_ = static_cast<unsigned>(nobody->pw_uid);
        // The folders down to the server's own, which it is to own.
        chmod(folder.c_str(), 0755);
        if (chown(folder_.c_str(), nobody->pw_uid, static_cast<gid_t>(nobody->pw_uid)) != 0) {
            missing_ = "cannot give " + folder_.string() + " to nobody";
            return;
        }
    }
    // Trust authentication lets the clients in as sdb without a password, whichever system user
    // runs them. The C locale makes text sort by its bytes, whatever the machine's settings.
    // Skipping the sync is fine for data that only has to last as long as the test.
    const ToolRun init = AsServerUser("initdb", {"-D", (folder_ / "data").string(), "-A", "trust", "-U", "sdb", "-E",
                                                 "UTF8", "--locale=C", "--no-sync"});
    if (init.exitCode != 0) {
        missing_ = "initdb failed: " + init.err;
        return;
    }
    // -w returns once the server takes connections, so no polling is needed here. The text after
    // -o goes through a shell: that is why the empty host is quoted, and why the folder's path
    // must hold no spaces. The path must also be short enough for a Unix socket address, about 100
    // bytes.
    const ToolRun start = AsServerUser("pg_ctl", {"-D", (folder_ / "data").string(), "-l", (folder_ / "log").string(),
                                                  "-w", "-o", "-k " + folder_.string() + " -h '' -F", "start"});
    if (start.exitCode != 0) {
        missing_ = "PostgreSQL did not start: " + start.err + start.out;
        return;
    }
    running_ = true;
}

PostgresServer::~PostgresServer() {
    // Fast mode disconnects clients instead of waiting for them, and -w holds the destructor until
    // the server has shut down.
    if (running_) AsServerUser("pg_ctl", {"-D", (folder_ / "data").string(), "-m", "fast", "-w", "stop"});
}

ToolRun PostgresServer::AsServerUser(const std::string& program, const std::vector<std::string>& args) const {
    ToolInput input;
    input.user = user_;
    return RunTool(bin_ / program, args, folder_, input);
}

ToolRun PostgresServer::Load(const fs::path& sqlFile) {
    // Without ON_ERROR_STOP psql would go on after a failed statement and still exit with 0. A
    // host that is a folder path means the socket in it.
    return RunTool(kPsql,
                   {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", folder_.string(), "-U", "sdb", "-d", "postgres", "-f",
                    sqlFile.string()},
                   folder_);
}

std::vector<std::vector<std::string>> PostgresServer::Query(const std::string& sql) {
    // Unaligned output without headers leaves bare cells, and the separator must be the one given
    // to Cells. A cell that itself holds a | or a newline would be split.
    const ToolRun r = RunTool(kPsql,
                              {"-X", "-A", "-t", "-F", "|", "-P", "null=NULL", "-v", "ON_ERROR_STOP=1", "-h",
                               folder_.string(), "-U", "sdb", "-d", "postgres", "-c", sql},
                              folder_);
    if (r.exitCode != 0) throw std::runtime_error("psql: " + r.err);
    return Cells(r.out, '|');
}

MariadbServer::MariadbServer(const fs::path& folder) : folder_(folder / "mariadb") {
    if (!fs::exists(kMariadbServer) || !fs::exists(kMariadbInstall) || !fs::exists(kMariadbClient)) {
        missing_ = "MariaDB is not installed (Debian: mariadb-server)";
        return;
    }
    fs::create_directories(folder_);
    // mariadbd runs as root only when --user names root outright.
    const std::string user = geteuid() == 0 ? "root" : getpwuid(geteuid())->pw_name;
    // The normal method gives root an empty password, so Client can log in as root from any system
    // user.
    const ToolRun install = RunTool(kMariadbInstall,
                                    {"--no-defaults", "--datadir=" + (folder_ / "data").string(), "--user=" + user,
                                     "--auth-root-authentication-method=normal", "--skip-test-db"},
                                    folder_);
    if (install.exitCode != 0) {
        missing_ = "mariadb-install-db failed: " + install.err;
        return;
    }
    const std::vector<std::string> args = {kMariadbServer,
                                           "--no-defaults",
                                           "--datadir=" + (folder_ / "data").string(),
                                           "--socket=" + (folder_ / "s").string(),
                                           "--pid-file=" + (folder_ / "pid").string(),
                                           "--log-error=" + (folder_ / "error.log").string(),
                                           "--skip-networking",
                                           "--user=" + user};
    // Its standard input an empty file, its output a file, both of the folder.
    const std::string quiet = (folder_ / "server.out").string();
    const int in = open(quiet.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    server_ = fork();
    if (server_ == 0) {
        dup2(in, 0);
        dup2(in, 1);
        dup2(in, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv needs a null-ended array and searches no PATH; the pointers refer to the strings
        // in args, which live until the call.
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit leaves without running the test program's exit
        // handlers or flushing its buffers a second time.
        _exit(127);
    }
    close(in);
    // At most 120 pauses of 500 ms, so 60 seconds and the time the client runs take.
    for (int i = 0; i < kReadyTries; ++i) {
        // Success shows that the server answers and also makes the database t that Load and Query
        // use.
        if (Client({"-e", "CREATE DATABASE IF NOT EXISTS t"}).exitCode == 0) return;
        // waitpid gives 0 while the server lives and its pid once it has ended, when more waiting
        // is pointless.
        if (waitpid(server_, nullptr, WNOHANG) == server_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    missing_ = "MariaDB did not start; see " + (folder_ / "error.log").string();
}

MariadbServer::~MariadbServer() {
    // Without a started server the pid is -1, and kill(-1) would signal every process this user
    // may signal.
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
}

ToolRun MariadbServer::Client(const std::vector<std::string>& args, const ToolInput& input) const {
    std::vector<std::string> all = {"--no-defaults", "-S", (folder_ / "s").string(), "-u", "root"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(kMariadbClient, all, folder_, input);
}

ToolRun MariadbServer::Load(const fs::path& sqlFile) {
    ToolInput input;
    input.stdinFile = sqlFile;
    return Client({"t"}, input);
}

std::vector<std::vector<std::string>> MariadbServer::Query(const std::string& sql) {
    // Batch mode separates cells by tabs and --raw keeps backslashes and control characters
    // unescaped, so a tab or newline inside a value splits it.
    const ToolRun r = Client({"-B", "-N", "--raw", "t", "-e", sql});
    if (r.exitCode != 0) throw std::runtime_error("mariadb: " + r.err);
    return Cells(r.out, '\t');
}

}  // namespace sdb::testing
