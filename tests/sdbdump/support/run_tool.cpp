/*
 * Runs a command-line tool as a child process and hands back its exit code and what it printed.
 * Output passes through files in the caller's scratch folder, not pipes, so a child that prints a
 * lot can't block while the parent only waits. Run starts the child, waits for its end, then reads
 * the files and deletes them, in that order. The scratch folder must exist before Run and outlive
 * it.
 */
#include "run_tool.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sdb/host/filter_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace sdb::tooltest {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string WithoutCarriageReturns(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops only a CR directly before an LF: "a\r\nb\rc" becomes "a\nb\rc".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

fs::path ToolBeside(const std::string& name) {
#ifdef _WIN32
    return fs::path(sdb::host::ExecutableFolder()) / (name + ".exe");
#else
    return fs::path(sdb::host::ExecutableFolder()) / name;
#endif
}

namespace {

#ifdef _WIN32
// One argument as the C runtime's parser reads it back.
std::string Quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote, so the count is held until the next
        // character is known. One backslash and a quote come out as three backslashes and the
        // quote; before other characters the count stays as it was.
        if (c == '"') out.append(2 * backslashes + 1, '\\');
        else out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Doubled because the closing quote follows; a single trailing backslash would escape it.
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

HANDLE OpenInheritable(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

}  // namespace

RunResult Run(const fs::path& tool, const std::vector<std::string>& args, const fs::path& scratch, Stdout how) {
    // Shared by all calls in the process and atomic, so runs on several threads get different file
    // names.
    static std::atomic<int> runs{0};
    const std::string tag = std::to_string(++runs);
    const fs::path outPath = scratch / ("run" + tag + ".out");
    const fs::path errPath = scratch / ("run" + tag + ".err");
    RunResult result;
#ifdef _WIN32
    std::string commandLine = Quoted(tool.string());
    for (const std::string& arg : args) {
        commandLine += ' ';
        commandLine += Quoted(arg);
    }
    // The file must exist for OPEN_EXISTING below. The child then gets a read-only handle as its
    // stdout, and its writes fail.
    if (how == Stdout::kUnwritable) std::ofstream(outPath).put('\n');
    HANDLE in = OpenInheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = how == Stdout::kUnwritable ? OpenInheritable(outPath, GENERIC_READ, OPEN_EXISTING)
                                            : OpenInheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = OpenInheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot make the files for the tool's output");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                        &process);
    // The child has its own inherited copies. These must be closed before the files are removed,
    // since they were opened without delete sharing.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) throw std::runtime_error("cannot start " + tool.string());
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.exitCode = static_cast<int>(code);
#else
    std::vector<std::string> argvStore;
    argvStore.push_back(tool.string());
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into argvStore, which must not grow after this.
    for (std::string& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outName = how == Stdout::kUnwritable ? std::string("/dev/full") : outPath.string();
    const std::string errName = errPath.string();
    // Strings and argv are built before the fork, so the child allocates nothing and makes only
    // system calls until execv.
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot fork");
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit skips the exit handlers and stream buffers copied from the parent. A failed setup
        // or execv thus shows up as exit code 126 or 127, not as an exception.
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so it is repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by signal 11 reports 139.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
    // With kUnwritable, result.out stays empty.
    if (how == Stdout::kCapture) result.out = WithoutCarriageReturns(ReadFile(outPath));
    result.err = WithoutCarriageReturns(ReadFile(errPath));
    std::error_code ignored;
    fs::remove(outPath, ignored);
    fs::remove(errPath, ignored);
    return result;
}

ScratchFolder::ScratchFolder(const std::string& purpose) {
#ifdef _WIN32
    const unsigned long id = GetCurrentProcessId();
#else
    const unsigned long id = static_cast<unsigned long>(getpid());
#endif
    path_ = fs::temp_directory_path() / (purpose + "-" + std::to_string(id));
    // The process id keeps parallel test programs apart, but ids are reused, so leftovers under
    // the same name go first. Two folders alive in one process need different purposes, or the
    // second empties the first.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ignored);
}

}  // namespace sdb::tooltest
