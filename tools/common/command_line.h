// The command line of every tool: UTF-8 arguments (on Windows from the wide
// command line, so that any file name reaches the tool), one option parser
// with the same conventions everywhere, and how usage errors are told.
//
// Conventions: an option is --name; one that takes a value has it as
// --name=VALUE or --name VALUE; an option without a value given one
// (--name=x) is unknown; -h is --help; --help and --version write to stdout
// and end the run; "--" ends the options, and "-" is an operand (stdin or
// stdout, where a tool takes that).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sdb::tools {

// What every tool tells about itself.
struct Tool {
    const char* name;     // "sdbdump"
    const char* version;  // the project's version
    // --help, before the exit status table; ends with a line end.  Made when
    // asked, so that a run without --help builds no help text.
    const char* (*help)();
};

struct OptionRule {
    const char* name;  // "--format"
    bool takesValue;
    // For the message when the value is missing: "--format needs a value: HINT".
    const char* valueHint = nullptr;
};

struct Option {
    std::string name;   // as in its OptionRule
    std::string value;  // empty for an option without a value
};

struct CommandLine {
    std::vector<Option> options;        // in the order given
    std::vector<std::string> operands;  // likewise
};

// The arguments after the program's name, as UTF-8.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Words for --help split at their spaces into lines that each begin at
// column `column` and end by column lineWidth; every line after the first
// starts with `indent` (the spaces up to the column, or none where the
// caller puts them); a word longer than a line stands on a line of its own.
std::string WrappedWords(const std::string& words, size_t column, size_t lineWidth, const std::string& indent);

// Reads args against rules.  Nothing: go on with *out.  A status: the run
// ends with it, after --help or --version was answered (0, or kExitOutput
// with a message when stdout could not take it) or a usage error was told.
std::optional<int> ParseCommandLine(const Tool& tool, std::span<const OptionRule> rules,
                                    const std::vector<std::string>& args, CommandLine* out);

// One line on stderr, "TOOL: MESSAGE", with every byte of the message that
// is not printable text shown as \xNN (sdb::host::Printable): a file name,
// a CSV cell or a file's bytes never reach the terminal as they are.
void Tell(const Tool& tool, const std::string& message);

// Flushes stdout at the end of a run: kExitOk, or kExitOutput with
// "TOOL: cannot write to stdout" on stderr when a write failed (with the
// reason when the flush tells it).
int FinishStdout(const Tool& tool);

// Tell(MESSAGE) and "Try 'TOOL --help'." on stderr; returns kExitUsage.
int UsageError(const Tool& tool, const std::string& message);

// Decimal, or hex after 0x when hexAllowed; the whole text, at most max.
bool ParseUnsigned(const std::string& text, unsigned long long max, bool hexAllowed, unsigned long long* value);

}  // namespace sdb::tools
