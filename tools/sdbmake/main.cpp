// sdbmake: makes a Smart DataBase file from CSV text.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "code_page.h"
#include "command_line.h"
#include "exit_status.h"
#include "make_database.h"
#include "output_file.h"
#include "sdb/field_types.h"
#include "sdb/host/files.h"
#include "sdb/host/text.h"
#include "signal_note.h"

#ifndef SDBMAKE_VERSION
// The version told when the build defines none.
#define SDBMAKE_VERSION "0"
#endif

namespace {

using namespace sdb::tools;  // the exit statuses

// The help, up to --encoding's.
constexpr const char kHelpStart[] =
    "usage: sdbmake [options] OUT.sdb [INPUT.csv]\n"
    "\n"
    "Makes the Smart DataBase file OUT.sdb from CSV text read from INPUT.csv, or\n"
    "from stdin when INPUT.csv is left out or is '-'.\n"
    "\n"
    "options:\n"
    "  --layout L          the record layout: packed (default) or fixed\n";

// The help after --encoding's, up to the header cell's parts.
constexpr const char kHelpOptions[] =
    "  --skip-blocks       a passed-over block between every two records, of the\n"
    "                      kinds 0x80 and 0x40 by turns (0x80 first), each with\n"
    "                      the 11 bytes \"passed over\" as its body: a file to try\n"
    "                      a host on\n"
    "  --force             replace an OUT.sdb that is there (else it is kept: exit 8)\n"
    "  -h, --help          this text\n"
    "  --version           the version\n"
    "\n"
    "the CSV (RFC 4180):\n"
    "  Cells are separated by commas and rows by LF or CR LF. A cell that begins\n"
    "  with a double quote ends at the next lone double quote and may hold\n"
    "  commas, line breaks (kept as they stand, LF or CR LF) and doubled quotes\n"
    "  (each kept as one quote). An empty line is passed over, before the first\n"
    "  row too, as Python's csv module and pandas pass one over (a record of one\n"
    "  cell and no value is written \"\"); it still counts in the line numbers of\n"
    "  messages. The first row names the fields, one header cell per field:\n"
    "\n"
    "      name:type:width\n"
    "\n";

// The help after the cells' values.
constexpr const char kHelpEnd[] =
    "          counted in the code page; no zero byte. A '~' reads back as a space:\n"
    "          sdbmake warns once per field whose texts hold one\n"
    "  number  decimal, like -12.5, 3e8 or .5: no spaces, nothing beyond the\n"
    "          range of a double; or nan, inf, -inf. Stored as an IEEE double\n"
    "  date    yyyy-mm-dd, the years 0001 to 9999. Stored as the number of days\n"
    "          since 1899-12-31 (1900-01-01 is day 1)\n"
    "  time    hh:mm:ss, 00:00:00 to 23:59:59. Stored as the fraction of a day\n"
    "  A date or time may also be 16 hex digits, its 8 bytes in file order, as\n"
    "  sdbdump shows one that no calendar shows: what sdbdump --typed-header\n"
    "  writes comes back.\n"
    "  An empty cell is no value. A quoted empty cell (\"\") is the empty text in\n"
    "  a text field, and no value in the others.\n"
    "\n"
    "the output:\n"
    "  OUT.sdb is written as a hidden temporary file beside it,\n"
    "  .OUT.sdb.sdbmake-tmp-PID-XXXXXX, a record at a time as the CSV is read (so\n"
    "  that memory does not grow with the input), and renamed into place once\n"
    "  complete. A refusal, a failed write (a full disk, a file size limit:\n"
    "  exit 4), SIGINT, SIGTERM and SIGHUP remove the temporary file; on a\n"
    "  signal sdbmake then ends by that signal. An OUT.sdb that is there is kept\n"
    "  unless --force is given (exit 8); the input itself, a folder, a FIFO, a\n"
    "  device, a socket and a file the user may not write are never written over\n"
    "  (exit 4). Through a symbolic link the file it leads to is replaced, and the\n"
    "  link stays; a replaced file keeps its permission bits, and its owner and\n"
    "  group where the user may set them.\n"
    "\n"
    "refused input:\n"
    "  Input that does not fit is refused, and nothing is written: OUT.sdb is not\n"
    "  made, and one that exists is left as it was. The first problem is told on\n"
    "  stderr as\n"
    "\n"
    "      sdbmake: INPUT:LINE:COLUMN: what is wrong\n"
    "\n"
    "  LINE is the input line (from 1) on which the offending cell begins; COLUMN\n"
    "  is the number of that cell within its row (from 1), not a character\n"
    "  position. In a row with too few cells it is the number of the first cell\n"
    "  missing. INPUT is <stdin> when the CSV comes from stdin. A refused input\n"
    "  ends the run with exit status 7.\n";

// "word      " as the help's type lines set a word: in a column of 10.
std::string Column(std::string_view word) {
    // A word of ten or more characters is left whole, not cut.
    std::string column(word);
    if (column.size() < 10) column.resize(10, ' ');
    return column;
}

// The words of the types of one value class, joined by ", ", each group of
// the same default width followed by it when `withDefaults`.
std::string TypeWords(sdb::format::ValueClass valueClass, bool withDefaults) {
    std::string words;
    const sdb::format::FieldType* last = nullptr;
    for (const sdb::format::FieldType& t : sdb::format::kFieldTypes) {
        if (t.valueClass != valueClass) continue;
        // A width is written once the next type turns out to differ, so `last` is held back by
        // one. Types a, b and c with defaults 8, 8 and 10 give "a, b (default 8), c (default 10)".
        // Grouping follows the table's order: equal widths that are not neighbours are written
        // twice.
        if (withDefaults && last != nullptr && last->defaultWidth != t.defaultWidth) {
            words += " (default " + std::to_string(last->defaultWidth) + ")";
        }
        if (last != nullptr) words += ", ";
        words += t.word;
        last = &t;
    }
    // The last group has no following type to close it, so its width is added here.
    if (withDefaults && last != nullptr) words += " (default " + std::to_string(last->defaultWidth) + ")";
    return words;
}

// The smallest width of the types of one value class.
int SmallestWidth(sdb::format::ValueClass valueClass) {
    // A class without types would give kMaxWidth.
    int smallest = make::kMaxWidth;
    for (const sdb::format::FieldType& t : sdb::format::kFieldTypes) {
        if (t.valueClass == valueClass && t.smallestWidth < smallest) smallest = t.smallestWidth;
    }
    return smallest;
}

// The help's lines on --encoding, with the names from the table of encodings.
std::string EncodingHelp() {
    // Must equal the length of the "  --encoding NAME     " literal below (17 characters and 5
    // spaces), or the first line and the continuation lines would not align.
    constexpr size_t kTextColumn = 22;  // where an option's help begins
    constexpr size_t kLineWidth = 79;
    return "  --encoding NAME     " +
           WrappedWords(std::string("the code page of the file's texts and names (default 437), by any of its "
                                    "names (1252, cp1252, windows-1252, ibm850, koi8_r; any case): ") +
                            sdb::host::EncodingChoices() +
                            ". The CSV is read as UTF-8 (a byte order mark at its start is dropped) and "
                            "converted; a character the code page lacks is refused, and so is one that 932, 936 "
                            "or 950 writes with a second byte 0x7E, which the reader gives back as a space. "
                            "raw: the CSV's bytes are written as they are",
                        kTextColumn, kLineWidth, std::string(kTextColumn, ' ')) +
           "\n";
}

// The help's lines on the header cell's name, type and width and on the
// records, from the field-type table and the format's limits.
std::string FieldHelp() {
    using sdb::format::ValueClass;
    // The limits named here are the same constants the maker checks a header cell's width against,
    // so the help follows when the table changes.
    const std::string most = " to " + std::to_string(make::kMaxWidth);
    std::string help = "  name    1 to " + std::to_string(sdb::format::kDefinitionNameSize) +
                       " bytes in the code page, with no colon; the names must\n"
                       "          differ, also without regard to case (a and A are the same name),\n"
                       "          and none is _position, the positions column's name\n"
                       "  type    a code " +
                       make::TypeCodeRange() + ", or its word:\n";
    // One line per row of the table, in its order: a type added there shows up here by itself.
    for (const sdb::format::FieldType& t : sdb::format::kFieldTypes) {
        help += "            " + Column(t.word) + std::to_string(t.code) + "  " + t.help + "\n";
    }
    help += "  width   " + TypeWords(ValueClass::kText, false) + ": required, " +
            std::to_string(SmallestWidth(ValueClass::kText)) + most + "\n";
    help += "          " + TypeWords(ValueClass::kEightByte, true) + ":\n          " +
            std::to_string(SmallestWidth(ValueClass::kEightByte)) + most +
            "; leave it out together with its colon for the default\n";
    help += "  At most " + std::to_string(sdb::format::kMostFields) + " fields.\n\n";
    help += "  Every further row is one record, with one cell per field; at most " +
            std::to_string(sdb::format::kMostRecords) + "\n  records, each within " +
            std::to_string(sdb::format::kMaxBlockBodySize) +
            " bytes (its flag bytes and values; in the\n"
            "  fixed layout every field's width, in the packed layout the width of a\n"
            "  number, date or time without a value). The cells:\n\n";
    help += "  text    at most as many characters as the field's width, and at most " +
            std::to_string(sdb::format::kTextLimit) + ",\n";
    return help;
}

const char* Help() {
    // Composed on the first call and kept in a static, so the pointer handed out stays good for
    // the rest of the run.
    static const std::string help = kHelpStart + EncodingHelp() + kHelpOptions + FieldHelp() + kHelpEnd;
    return help.c_str();
}

// Holds the function and not the text, so the help is put together when it is asked for and not at
// start-up.
const Tool kTool = {"sdbmake", SDBMAKE_VERSION, &Help};

// Parse compares these names one by one and has no branch for a name it does not know, so an
// option added here needs a branch there, or it has no effect.
const OptionRule kOptions[] = {
    {"--layout", true, "packed or fixed"},
    {"--encoding", true, sdb::host::EncodingChoices()},
    {"--skip-blocks", false},
    {"--force", false},
};

// What Parse fills in. A member keeps its initial value when its option is not given, so these
// initial values are the program's defaults.
struct Options {
    std::string out;
    std::string input;  // empty or "-": stdin
    bool force = false;
    make::MakeOptions make;
    SdbEncoding encoding = SDB_ENCODING_CP437;
};

// Nothing: run with *o.  A status: the run ends with it.
std::optional<int> Parse(const std::vector<std::string>& args, Options* o) {
    CommandLine line;
    // Passed on as it is: a status here means the run is over before an option has been looked at.
    if (const std::optional<int> ended = ParseCommandLine(kTool, kOptions, args, &line)) return ended;
    // Options are applied in the order of the list, so a later value replaces an earlier one of
    // the same option.
    for (const Option& option : line.options) {
        const std::string& v = option.value;
        if (option.name == "--skip-blocks") {
            o->make.skipBlocks = true;
        } else if (option.name == "--force") {
            o->force = true;
        } else if (option.name == "--layout") {
            if (v == "packed") {
                o->make.layout = make::Layout::kPacked;
            } else if (v == "fixed") {
                o->make.layout = make::Layout::kFixed;
            } else {
                return UsageError(kTool, "unknown layout '" + v + "': packed or fixed");
            }
        } else if (option.name == "--encoding") {
            // The encoding goes straight into *o. On failure its value does not matter, since the
            // run ends with a usage error.
            if (!SdbEncodingFromName(v.c_str(), &o->encoding)) {
                return UsageError(kTool, "unknown encoding '" + v + "': " + sdb::host::EncodingChoices());
            }
        }
    }
    const std::vector<std::string>& files = line.operands;
    if (files.empty()) return UsageError(kTool, "the output file is missing");
    if (files.size() > 2) return UsageError(kTool, "too many files: one output file and at most one input file");
    // Stdout could not serve: the header is written again at offset 0 once the records are
    // counted, and the finished file is then put in place by name.
    if (files[0] == "-") return UsageError(kTool, "the output must be a file, not '-'");
    o->out = files[0];
    // With one operand `input` stays empty, which OpenInput and main take for stdin.
    if (files.size() == 2) o->input = files[1];
    return std::nullopt;
}

// The CSV from a file or stdin, read a piece at a time.  A read that a
// noted signal interrupts, or that ends while a signal is noted, throws
// Interrupted; one that fails throws ReadFailure.
struct Interrupted {
    // The signal's number, with which the run ends itself once the temporary file is gone.
    int signal;
};
// Thrown through the reader and the maker up to Make, which puts the input's name before the text.
struct ReadFailure {
    std::string error;
};

// Owns the open file and closes it, except for stdin. It reads the descriptor directly, past the
// stdio buffer, so nothing else may read from the same FILE: bytes already buffered there would be
// missed here.
class InputFile : public make::CsvSource {
  public:
    InputFile(std::FILE* file, const SignalNote& signals) : file_(file), signals_(signals) {}
    ~InputFile() override {
        if (file_ != stdin) std::fclose(file_);
    }
    // A copy would close the file a second time.
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    size_t Read(char* into, size_t room) override {
#ifdef _WIN32
        const int fd = _fileno(file_);
#else
        const int fd = fileno(file_);
#endif
        while (true) {
            // A pipe or a terminal may keep the read waiting: the wait gives
            // way to a signal.
            if (!signals_.WaitForInput(fd)) throw Interrupted{signals_.received()};
            // Cleared so that a failure that sets no errno is told as EIO and not by some older
            // error.
            errno = 0;
#ifdef _WIN32
            // The cast loses nothing: the CSV reader asks for 64 KiB at a time.
            const int n = _read(fd, into, static_cast<unsigned>(room));
#else
            const ssize_t n = read(fd, into, room);
#endif
            // Looked at before the result, so a signal wins even over a read that brought bytes;
            // those are dropped, as the run is ending anyway.
            if (signals_.received() != 0) throw Interrupted{signals_.received()};
            // A short count is passed on as it stands, and 0 is the end of the input. The reader
            // asks again when it needs more.
            if (n >= 0) return static_cast<size_t>(n);
            // EINTR with no signal noted was caused by something else, so the wait and the read
            // are simply tried again.
            if (errno != EINTR) throw ReadFailure{std::strerror(errno != 0 ? errno : EIO)};
        }
    }

  private:
    std::FILE* file_;
    const SignalNote& signals_;
};

// The input named on the command line, or stdin; null with errno's message
// when it cannot be opened.
std::FILE* OpenInput(const std::string& name, std::string* error) {
    if (name.empty() || name == "-") {
#ifdef _WIN32
        // In text mode Windows would turn CR LF into LF and take the byte 0x1A for the end of the
        // input, so line breaks inside quoted cells would not be kept as they stand.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        // Not null, so the caller's failure branch concerns named files alone.
        return stdin;
    }
    errno = 0;
    std::FILE* file = sdb::host::OpenFile(name, "rb");
    // ENOENT stands in when the failed open left no errno, so that the message is not one of
    // success.
    if (file == nullptr) *error = std::strerror(errno != 0 ? errno : ENOENT);
    return file;
}

// The database into the output's temporary file as it is made, in writes of
// about a megabyte; a write that fails throws its OutputFailure.
class DatabaseFile : public make::DatabaseOutput {
  public:
    explicit DatabaseFile(OutputFile& file) : file_(file) {}

    // Bytes gather in pending_ and go out together once there are at least kWriteSize of them. A
    // record is small beside that, so this saves a write for each one.
    void Append(const std::vector<uint8_t>& bytes) override {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        if (pending_.size() >= kWriteSize) Flush();
    }
    void Finish(const std::vector<uint8_t>& header) override {
        // The rest goes out before the header is rewritten. A database of less than a megabyte is
        // still wholly in pending_ here, its first header included, and the file has nothing yet
        // at offset 0 to replace.
        Flush();
        // Writes over the bytes that the first Append put at the start of the file. The new header
        // must not be longer than those, or it would run into the first record.
        if (std::optional<OutputFailure> failed = file_.WriteAt(0, header)) throw *failed;
    }

  private:
    // 1 << 20 is 1,048,576 bytes. It is a threshold and not a cap: the append that crosses it is
    // written whole.
    static constexpr size_t kWriteSize = size_t{1} << 20;

    void Flush() {
        // Thrown, since Append and Finish return nothing through which a failure could be passed;
        // Make catches it.
        if (std::optional<OutputFailure> failed = file_.Write(pending_)) throw *failed;
        pending_.clear();
    }

    // Must have been begun before the first Append, and must outlive this object.
    OutputFile& file_;
    std::vector<uint8_t> pending_;
};

// Tells the failure and gives back the status the run is to end with, so that callers can return
// it directly.
int Fail(const OutputFailure& failure) {
    Tell(kTool, failure.message);
    return failure.status;
}

// Makes the database from the open input into the output file and puts it
// in place; the exit status.
int Make(const Options& options, const OutputTarget& target, std::FILE* input, const std::string& inputName,
         make::CodePageEncoder& encoder) {
    SignalNote signals;  // before the temporary file exists, so that no signal can leave it behind
    // Takes the input over: it is closed on every return below, unless it is stdin.
    InputFile csv(input, signals);
    // Declared after `signals`, so it is destroyed before it, and signals are still being noted
    // while the output file is torn down.
    OutputFile out;
    if (const std::optional<OutputFailure> failed = out.Begin(target)) return Fail(*failed);
    // The temporary file goes before the signal ends the run.
    const auto interrupted = [&out](int signal) {
        // Must come before EndBySignal: when the signal ends the process there, no destructor runs
        // any more.
        out.Abandon();
        Tell(kTool, "interrupted; nothing written");
        return EndBySignal(signal);
    };
    make::CsvReader reader(csv);
    DatabaseFile database(out);
    make::MadeDatabase made;
    make::Refusal refusal;
    try {
        // The whole conversion happens in this call. Reading and writing problems come out of it
        // as exceptions, and a fault in the CSV comes as false with `refusal` filled in.
        if (!make::MakeDatabase(reader, options.make, encoder, database, &made, &refusal)) {
            Tell(kTool, inputName + ":" + std::to_string(refusal.line) + ":" + std::to_string(refusal.column) + ": " +
                            refusal.message);
            // Publish has not been called, so an existing OUT.sdb is as it was, however many
            // records already went into the temporary file.
            return kExitRefused;
        }
    } catch (const Interrupted& stop) {
        // Thrown by InputFile::Read, in the middle of a cell or between rows.
        return interrupted(stop.signal);
    } catch (const ReadFailure& failure) {
        Tell(kTool, inputName + ": cannot read: " + failure.error);
        return kExitInput;
    } catch (const OutputFailure& failure) {
        return Fail(failure);
    } catch (const std::invalid_argument& e) {
        // This problem comes without a cell, so the message has no line and column; the status is
        // that of a refusal all the same.
        Tell(kTool, inputName + ": cannot be made into a database: " + e.what());
        return kExitRefused;
    }
    // Told once the conversion has succeeded, so a refused input shows its refusal and no warnings
    // besides.
    for (const make::Refusal& warning : made.warnings) {
        Tell(kTool, "warning: " + inputName + ":" + std::to_string(warning.line) + ":" +
                        std::to_string(warning.column) + ": " + warning.message);
    }
    // The last moment a signal still leaves no OUT.sdb behind.
    if (signals.received() != 0) return interrupted(signals.received());
    // The one step that makes the new database visible under its own name.
    if (const std::optional<OutputFailure> failed = out.Publish()) return Fail(*failed);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // A status here also covers runs that were never meant to make a file, so nothing has been
    // opened yet.
    if (const std::optional<int> ended = Parse(Utf8Arguments(argc, argv), &options)) return *ended;

    make::CodePageEncoder encoder;
    std::string error;
    // Comes before the files are looked at: a code page the platform cannot convert to is a usage
    // error and touches nothing.
    if (!encoder.Init(options.encoding, &error)) return UsageError(kTool, error);

    // The output is looked at before the input is read.
    const OutputTarget target{options.out, options.force, {options.input.empty() ? "-" : options.input}, "sdbmake"};
    // Make begins the output with this same target, so what is judged here is what gets written.
    if (const std::optional<OutputFailure> refused = CheckOutputTarget(target)) return Fail(*refused);

    // For messages: an empty name and "-" are both shown as <stdin>.
    const std::string inputName = options.input.empty() || options.input == "-" ? "<stdin>" : options.input;
    std::FILE* input = OpenInput(options.input, &error);
    if (input == nullptr) {
        Tell(kTool, inputName + ": cannot read: " + error);
        return kExitInput;
    }
    // Make closes the input, so it must not be used after this call.
    return Make(options, target, input, inputName, encoder);
}
