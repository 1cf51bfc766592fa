/*
 * Turns a tool's arguments into options and operands, and tells usage and output failures in one
 * form with a matching exit status. Utf8Arguments makes the list that ParseCommandLine reads from
 * left to right, stopping at the first --help, --version or mistake with the status to end the run
 * with. The answers to --help and --version end in the same Flush as FinishStdout, and failure
 * messages go through Tell. The helpers that wrap help text and read numbers stand apart from this
 * path.
 */
#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exit_status.h"
#include "sdb/host/text.h"

#ifdef _WIN32
#include <windows.h>
// clang-format off: shellapi.h needs windows.h first
#include <shellapi.h>
// clang-format on
#endif

namespace sdb::tools {

namespace {

const OptionRule* Find(std::span<const OptionRule> rules, const std::string& name) {
    for (const OptionRule& rule : rules) {
        if (name == rule.name) return &rule;
    }
    return nullptr;
}

// Flushes stdout; a failure is told with the reason of the first failed
// write when it is known (`error`, else that of the flush).
int Flush(const Tool& tool, int error) {
    // Cleared first, because a flush that succeeds need not touch errno and an old value would be
    // told as the reason.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (error == 0) error = errno;
    // The stream keeps its error flag after a failed write, so a failure earlier in the run is
    // caught here even when this flush has nothing left to write.
    if (flushed && std::ferror(stdout) == 0) return kExitOk;
    Tell(tool, std::string("cannot write to stdout") + (error != 0 ? std::string(": ") + std::strerror(error) : ""));
    return kExitOutput;
}

// Writes text to stdout; the status of the run after it.
int Answer(const Tool& tool, const std::string& text) {
    errno = 0;
    const bool written = std::fputs(text.c_str(), stdout) >= 0;
    // The reason is taken before the call, since Flush sets errno back to 0.
    return Flush(tool, written ? 0 : errno);
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 1; i < count; ++i) {
            const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            // Given -1 as the input length, the size counts the ending zero. A failed conversion
            // gives 0; the string then has one byte, which the resize below takes off, so the
            // argument keeps its place as an empty one.
            std::string arg(length > 0 ? static_cast<size_t>(length) : 1, '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), length, nullptr, nullptr);
            arg.resize(arg.size() - 1);  // the zero at the end
            args.push_back(arg);
        }
        LocalFree(wide);
        return args;
    }
#endif
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

std::optional<int> ParseCommandLine(const Tool& tool, std::span<const OptionRule> rules,
                                    const std::vector<std::string>& args, CommandLine* out) {
    out->options.clear();
    out->operands.clear();
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" even "--help" is an operand. The test for an empty argument comes before the
        // look at its first character.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            out->operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Answered on sight: a mistake further on is not told, while one before it has already
        // ended the run. Status 0 is still a value in the optional, so the caller stops.
        if (arg == "--help" || arg == "-h") return Answer(tool, std::string(tool.help()) + "\n" + ExitStatusTable());
        if (arg == "--version") return Answer(tool, std::string(tool.name) + " " + tool.version + "\n");
        // Only an argument that begins with "--" is split, at its first '=': "--a=b=c" is "--a"
        // with the value "b=c", while "-a=b" is looked up whole.
        const size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = eq == std::string::npos ? arg : arg.substr(0, eq);
        const OptionRule* rule = Find(rules, name);
        if (rule == nullptr || (!rule->takesValue && eq != std::string::npos)) {
            return UsageError(tool, "unknown option '" + arg + "'");
        }
        Option option{name, std::string()};
        if (rule->takesValue) {
            if (eq != std::string::npos) {
                option.value = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is the value whatever it looks like: in "--format --help" the
                // value is "--help". The increment keeps it from being read again as an option.
                option.value = args[++i];
            } else {
                return UsageError(tool, name + " needs a value" +
                                            (rule->valueHint != nullptr ? std::string(": ") + rule->valueHint : ""));
            }
        }
        out->options.push_back(std::move(option));
    }
    return std::nullopt;
}

std::string WrappedWords(const std::string& words, size_t column, size_t lineWidth, const std::string& indent) {
    std::string out;
    size_t length = 0;
    for (size_t start = 0; start < words.size();) {
        const size_t space = words.find(' ', start);
        const size_t end = space == std::string::npos ? words.size() : space;
        const std::string_view word = std::string_view(words).substr(start, end - start);
        // The 1 is the space before the word. With column 2 and lineWidth 7, "aa bb cc" puts "bb"
        // on the first line (2+2+1+2 = 7) and "cc" on the next (2+5+1+2 = 10).
        if (length > 0 && column + length + 1 + word.size() > lineWidth) {
            out += '\n';
            out += indent;
            length = 0;
        } else if (length > 0) {
            out += ' ';
            ++length;
        }
        out += word;
        length += word.size();
        start = end + 1;
    }
    return out;
}

void Tell(const Tool& tool, const std::string& message) {
    const std::string line = std::string(tool.name) + ": " + sdb::host::Printable(message) + "\n";
    std::fputs(line.c_str(), stderr);
}

int FinishStdout(const Tool& tool) {
    // No write's own reason is known here, so 0 leaves it to the flush to give one.
    return Flush(tool, 0);
}

int UsageError(const Tool& tool, const std::string& message) {
    Tell(tool, message);
    std::fprintf(stderr, "Try '%s --help'.\n", tool.name);
    return kExitUsage;
}

bool ParseUnsigned(const std::string& text, unsigned long long max, bool hexAllowed, unsigned long long* value) {
    // Without this the loop would not run and an empty text would pass as 0.
    if (text.empty()) return false;
    unsigned base = 10;
    size_t start = 0;
    // At least one character must follow the prefix: "0x" alone is read as decimal and refused at
    // the 'x'.
    if (hexAllowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    unsigned long long v = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        // "0x1F" gives 1, then 1 * 16 + 15 = 31.
        v = v * base + digit;
        if (v > max) return false;
    }
    *value = v;
    return true;
}

}  // namespace sdb::tools
