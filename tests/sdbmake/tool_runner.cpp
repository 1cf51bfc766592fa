/*
 * Starts sdbmake as a child process with its three standard streams bound to files, waits for it
 * to end, and hands back its exit code and the text it wrote. Going through files lets the parent
 * wait first and read afterwards, with no pipe that could fill up. The Windows and POSIX branches
 * differ in how they pass arguments and start the child, then share the reading and removal of the
 * captured files. The scratch folder must exist before a run, and Scratch provides one whose
 * listing shows what a run left behind.
 */
#include "tool_runner.h"

#include <algorithm>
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

namespace sdbmake_test {

namespace fs = std::filesystem;

namespace {

// Drops a CR only when an LF follows, so "a\r\nb\rc" becomes "a\nb\rc" and a lone CR stays visible
// to the tests.
std::string WithoutCarriageReturns(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

#ifdef _WIN32
// One argument as the C runtime's command line parser reads it back.
std::wstring Quoted(const std::wstring& arg) {
    // An empty argument needs the quotes too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there n of them become 2n + 1, so one
        // backslash and a quote turn into three backslashes and a quote. Before other characters
        // they stay as they are.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes are doubled, or the last one would escape the closing quote.
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

// Going through char8_t makes the path read the bytes as UTF-8 and not in the system's code page.
std::wstring Wide(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())).wstring(); }

HANDLE OpenInheritable(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

}  // namespace

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    // An empty file sets the fail bit of the string stream here, but str() still gives an empty
    // string.
    text << in.rdbuf();
    return text.str();
}

std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
    const std::string bytes = ReadBytes(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

fs::path SdbmakePath() {
#ifdef _WIN32
    return fs::path(sdb::host::ExecutableFolder()) / "sdbmake.exe";
#else
    return fs::path(sdb::host::ExecutableFolder()) / "sdbmake";
#endif
}

ToolRun RunSdbmake(const std::vector<std::string>& args, const fs::path& scratch,
                   const std::optional<fs::path>& stdinFile) {
    // The counter gives each run in this process its own file names, also when runs share a
    // scratch folder.
    static std::atomic<int> runs{0};
    const std::string tag = std::to_string(++runs);
    const fs::path outPath = scratch / ("stdout" + tag + ".txt");
    const fs::path errPath = scratch / ("stderr" + tag + ".txt");
    const fs::path tool = SdbmakePath();
    ToolRun result;
#ifdef _WIN32
    std::wstring commandLine = Quoted(tool.wstring());
    for (const std::string& arg : args) commandLine += L" " + Quoted(Wide(arg));
    HANDLE in = OpenInheritable(stdinFile ? *stdinFile : fs::path("NUL"), GENERIC_READ, OPEN_EXISTING);
    HANDLE out = OpenInheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = OpenInheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open the files for the tool's standard handles");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets a mutable, zero-terminated copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The child holds its own inherited handles by now; the parent's go whether or not the start
    // succeeded.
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
    const std::string inName = stdinFile ? stdinFile->string() : std::string("/dev/null");
    const std::string outName = outPath.string();
    const std::string errName = errPath.string();
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot fork");
    if (child == 0) {
        const int in = open(inName.c_str(), O_RDONLY);
        const int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit leaves out the exit handlers and stream buffers copied from the parent.
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by signal 11 gives 139.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
    result.out = WithoutCarriageReturns(ReadBytes(outPath));
    result.err = WithoutCarriageReturns(ReadBytes(errPath));
    std::error_code ignored;
    fs::remove(outPath, ignored);
    fs::remove(errPath, ignored);
    return result;
}

Scratch::Scratch(const std::string& purpose) {
#ifdef _WIN32
    const unsigned long id = GetCurrentProcessId();
#else
    const unsigned long id = static_cast<unsigned long>(getpid());
#endif
    path_ = fs::temp_directory_path() / ("sdbmake-" + purpose + "-" + std::to_string(id));
    // Process ids come round again, so a folder left by an earlier process may bear this name.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

Scratch::~Scratch() {
    // With an error code the removal reports failure without throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> Scratch::Entries() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator promises no order, and callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace sdbmake_test
