/*
 * Runs a tool as a child process with its standard streams tied to files in a scratch folder, then
 * reads those files back. RunTool opens the three files, and StartAndWait starts the tool on them,
 * closes them in this process whatever happens and waits for the exit status. Files rather than
 * pipes mean that a tool with much output cannot block while nobody reads. The rest prepares the
 * surroundings: scratch folders emptied before and removed after use, and temporary folder
 * variables that are put back when their object goes.
 */
#include "support/tool_process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sdb/host/files.h"
#include "sdb/host/filter_library.h"
#include "support/process_start.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program.
extern char** environ;
#endif

namespace sdb::testing {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    // An empty file inserts nothing, which sets the fail bit of text alone; the result is then an
    // empty string and no error.
    text << in.rdbuf();
    return text.str();
}

std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
    const std::string bytes = ReadFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed and makes the write do nothing, so this one check
    // covers both.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string WithoutCarriageReturns(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped. A lone CR stays, and CR CR LF becomes CR LF.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

fs::path ToolBeside(const std::string& name) {
#ifdef _WIN32
    return sdb::host::PathFromUtf8(sdb::host::ExecutableFolder()) / (name + ".exe");
#else
    return sdb::host::PathFromUtf8(sdb::host::ExecutableFolder()) / name;
#endif
}

namespace {

#ifdef _WIN32
// One argument as the C runtime's command line parser reads it back.
std::wstring Quoted(const std::wstring& arg) {
    // An empty argument must still be quoted, since it would otherwise vanish from the command
    // line. Without blanks or quotes, backslashes need no change.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote, so they are held back until the next
        // character is known. Before a quote they are doubled and one more escapes the quote: one
        // backslash and a quote come out as three backslashes and a quote. Before other characters
        // they are written as they were.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes stand before the closing quote, so they are doubled to keep the last
    // one from escaping it.
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

// The child can use the handle only because it is marked inheritable here and CreateProcessW is
// told to inherit. Failure comes back as INVALID_HANDLE_VALUE for the caller to check.
HANDLE OpenInheritable(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the tool on the three handles, which are closed here, and waits for it.
int StartAndWait(const fs::path& tool, const std::vector<std::string>& args, HANDLE in, HANDLE out, HANDLE err) {
    std::wstring commandLine = Quoted(tool.wstring());
    for (const std::string& arg : args) commandLine += L" " + Quoted(sdb::host::PathFromUtf8(arg).wstring());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line, so it gets a mutable, terminated copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    DWORD failure = 0;
    const bool started = StartTryingAgain(
        [&] {
            return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &process);
        },
        &failure);
    // The child has its own copies by now, and after a failed start nobody needs these, so they
    // are closed before the throw.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) throw std::runtime_error("cannot start " + tool.string() + ": error " + std::to_string(failure));
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
#else
// Starts the tool on the three descriptors, which are closed here, and waits for it.
// The tool started as another user: forked, the user and group ids given
// up, then the tool; the child's failure before the tool runs is status 127.
int SpawnAs(unsigned user, char** argv, int in, int out, int err, pid_t* child) {
    *child = fork();
    if (*child < 0) return errno;
    if (*child == 0) {
        const gid_t group = static_cast<gid_t>(user);
        // The order matters: setuid comes last because a process that has given up root may no
        // longer change its groups. dup2 also clears close-on-exec on the copies, so descriptors 0
        // to 2 survive execve.
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || setgroups(0, nullptr) != 0 ||
            setgid(group) != 0 || setuid(static_cast<uid_t>(user)) != 0) {
            // _exit skips the exit handlers and buffered output that the child inherited from the
            // test program.
            _exit(127);
        }
        execve(argv[0], argv, environ);
        _exit(127);
    }
    return 0;
}

// Gives the tool's own exit status, or 128 plus the signal number when a signal ended it: signal 9
// gives 137. A failure to start throws, except that a child made by SpawnAs reports trouble after
// the fork as status 127.
int StartAndWait(const fs::path& tool, const std::vector<std::string>& args, int in, int out, int err,
                 std::optional<unsigned> user) {
    std::vector<std::string> argvStore;
    argvStore.push_back(tool.string());
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers go into the strings of argvStore, which must be complete by now and stay
    // unchanged until the tool has started.
    for (std::string& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    int failure = 0;
    if (user) {
        failure = SpawnAs(*user, argv.data(), in, out, err, &child);
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in, 0);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, err, 2);
        // posix_spawn returns the error number itself instead of setting errno, as SpawnAs does
        // too, so both branches share the check below.
        failure = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    close(in);
    close(out);
    close(err);
    if (failure != 0) throw std::runtime_error("cannot start " + tool.string() + ": " + std::strerror(failure));
    int status = 0;
    // A signal handled by this process can interrupt the wait; the child is still running then, so
    // wait again.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

}  // namespace

ToolRun RunTool(const fs::path& tool, const std::vector<std::string>& args, const fs::path& scratch,
                const ToolInput& input) {
    static std::atomic<int> runs{0};
    // The counter is atomic, so runs started from several threads share a scratch folder without
    // sharing file names.
    const std::string tag = std::to_string(++runs);
    const fs::path outPath = scratch / ("run" + tag + ".out");
    const fs::path errPath = scratch / ("run" + tag + ".err");
    const bool capture = input.output == Stdout::kCapture;
    ToolRun result;
    // No device node: an empty file of the scratch folder for no input, and
    // one opened for reading only, which refuses every write, for an
    // unwritable stdout.
    const fs::path emptyPath = scratch / ("run" + tag + ".in");
    if (!input.stdinFile) WriteFile(emptyPath, "");
    // Opening for reading does not create the file, so it must exist beforehand.
    if (!capture) WriteFile(outPath, "");
    const fs::path inPath = input.stdinFile ? *input.stdinFile : emptyPath;
#ifdef _WIN32
    HANDLE in = OpenInheritable(inPath, GENERIC_READ, OPEN_EXISTING);
    HANDLE out = capture ? OpenInheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS)
                         : OpenInheritable(outPath, GENERIC_READ, OPEN_EXISTING);
    HANDLE err = OpenInheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    // All three are opened before the check, so those that did open have to be closed here;
    // StartAndWait is never reached to do it.
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        for (HANDLE h : {in, out, err}) {
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        throw std::runtime_error("cannot open the files for the tool's standard handles");
    }
    result.exitCode = StartAndWait(tool, args, in, out, err);
#else
    const int in = open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = capture ? open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                            : open(outPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0 || err < 0) {
        for (int fd : {in, out, err}) {
            if (fd >= 0) close(fd);
        }
        throw std::runtime_error("cannot open the files for the tool's standard handles");
    }
    result.exitCode = StartAndWait(tool, args, in, out, err, input.user);
#endif
    if (capture) result.out = WithoutCarriageReturns(ReadFile(outPath));
    result.err = WithoutCarriageReturns(ReadFile(errPath));
    // Removal is best effort. The file for empty input does not exist when the caller gave its
    // own, and that must not fail the run.
    std::error_code ignored;
    fs::remove(outPath, ignored);
    fs::remove(errPath, ignored);
    fs::remove(emptyPath, ignored);
    return result;
}

namespace {

// Removes the folder and all in it, read-only files too (which Windows
// refuses to remove): every entry is made writable first.  Symbolic links
// are not followed.
void RemoveAll(const fs::path& folder) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone is still found and
    // removed.
    if (!fs::exists(fs::symlink_status(folder, ec))) return;
    // The walk ends at the first error without reporting it; remove_all below then throws if
    // something really cannot be removed.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
    fs::remove_all(folder);
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& purpose) {
#ifdef _WIN32
    const unsigned long id = GetCurrentProcessId();
#else
    const unsigned long id = static_cast<unsigned long>(getpid());
#endif
    // The process id keeps test programs running side by side apart. Within one process the
    // purpose must differ between folders alive together, because a second one of the same name
    // empties the first.
    path_ = fs::temp_directory_path() / (purpose + "-" + std::to_string(id));
    RemoveAll(path_);
    fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    // An exception leaving a destructor would end the program.
    try {
        RemoveAll(path_);
    } catch (const std::exception&) {
        // What cannot be removed stays; the next folder of the purpose tries again.
    }
}

namespace {

#ifdef _WIN32
const char* const kTemporaryFolderVariables[] = {"TMP", "TEMP"};
std::optional<std::wstring> Variable(const std::string& name) {
    const std::wstring wide(name.begin(), name.end());
    // With no buffer the call returns the size including the terminator, with a buffer the length
    // without it. For a value of four characters that is 5, then 4, and the resize cuts off the
    // spare one. An unset variable gives 0.
    const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), size));
    return value;
}
void SetVariable(const std::string& name, const std::optional<std::wstring>& value) {
    const std::wstring wide(name.begin(), name.end());
    // A null value deletes the variable, which restores one that was unset before.
    SetEnvironmentVariableW(wide.c_str(), value ? value->c_str() : nullptr);
}
#else
const char* const kTemporaryFolderVariables[] = {"TMPDIR"};
std::optional<std::string> Variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}
void SetVariable(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}
#endif

}  // namespace

TemporaryFolderSetting::TemporaryFolderSetting(const std::filesystem::path& folder) {
    for (const char* name : kTemporaryFolderVariables) {
        // The old value is saved before it is overwritten, and an unset variable is saved as
        // nothing rather than as empty text. Objects that overlap must go in reverse order, or an
        // older setting comes back last.
        old_.emplace_back(name, Variable(name));
        SetVariable(name, folder.native());
    }
}

TemporaryFolderSetting::~TemporaryFolderSetting() {
    for (const auto& [name, value] : old_) SetVariable(name, value);
}

std::vector<std::string> ScratchFolder::Entries() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace sdb::testing
