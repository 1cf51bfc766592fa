// sdbmake: makes a Smart DataBase file from CSV text.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "code_page.h"
#include "make_database.h"
#include "sdb/writer/file_output.h"

#ifndef SDBMAKE_VERSION
#define SDBMAKE_VERSION "0"
#endif

namespace {

namespace fs = std::filesystem;

enum Exit {
    kExitOk = 0,
    kExitUsage = 1,
    kExitInput = 2,
    kExitOutput = 3,
};

const char kHelp[] =
    "usage: sdbmake [options] OUT.sdb [INPUT.csv]\n"
    "\n"
    "Makes the Smart DataBase file OUT.sdb from CSV text read from INPUT.csv, or\n"
    "from stdin when INPUT.csv is left out or is '-'.\n"
    "\n"
    "options:\n"
    "  --layout L          the record layout: packed (default) or fixed\n"
    "  --encoding NAME     the code page of the file's texts and names: 437\n"
    "                      (default), 850, 1252, latin1, or raw. The CSV is read\n"
    "                      as UTF-8 (a byte order mark at its start is dropped)\n"
    "                      and converted; a character the code page lacks is\n"
    "                      refused. raw: the CSV's bytes are written as they are\n"
    "  --skip-blocks       a passed-over block between every two records, of the\n"
    "                      kinds 0x80 and 0x40 by turns (0x80 first), each with\n"
    "                      the 11 bytes \"passed over\" as its body: a file to try\n"
    "                      a host on\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "\n"
    "the CSV (RFC 4180):\n"
    "  Cells are separated by commas and rows by LF or CR LF. A cell that begins\n"
    "  with a double quote ends at the next lone double quote and may hold\n"
    "  commas, line breaks (each kept as one LF) and doubled quotes (each kept as\n"
    "  one quote). The first row names the fields, one header cell per field:\n"
    "\n"
    "      name:type:width\n"
    "\n"
    "  name    at most 22 bytes in the code page, with no colon\n"
    "  type    a code 1 to 6, or its word:\n"
    "            text      1  text\n"
    "            longtext  2  text as well, which hosts show at most 73 wide\n"
    "            number    3  a number\n"
    "            number4   4  a number as well\n"
    "            date      5  a date\n"
    "            time      6  a time of day\n"
    "  width   text, longtext: required, 1 to 32767\n"
    "          number, number4 (default 8), date (default 10), time (default 8):\n"
    "          8 to 32767; leave it out together with its colon for the default\n"
    "  At most 2265 fields.\n"
    "\n"
    "  Every further row is one record, with one cell per field; at most 65535\n"
    "  records, each within 65535 bytes (its flag bytes and values; in the\n"
    "  fixed layout every field's width, in the packed layout the width of a\n"
    "  number, date or time without a value). The cells:\n"
    "\n"
    "  text    at most as many characters as the field's width, and at most 1024,\n"
    "          counted in the code page; no zero byte. A '~' reads back as a space\n"
    "  number  decimal, like -12.5, 3e8 or .5: no spaces, no inf or nan, nothing\n"
    "          beyond the range of a double. Stored as an IEEE double\n"
    "  date    yyyy-mm-dd, the years 0001 to 9999. Stored as the number of days\n"
    "          since 1899-12-31 (1900-01-01 is day 1)\n"
    "  time    hh:mm:ss, 00:00:00 to 23:59:59. Stored as the fraction of a day\n"
    "  An empty cell is no value. A quoted empty cell (\"\") is the empty text in\n"
    "  a text field, and no value in the others.\n"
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
    "  missing. INPUT is <stdin> when the CSV comes from stdin.\n"
    "\n"
    "exit status:\n"
    "  0  OUT.sdb was written\n"
    "  1  bad usage: an unknown option, a missing or bad argument, an encoding the\n"
    "     system has no converter for\n"
    "  2  the input cannot be read or is refused\n"
    "  3  OUT.sdb cannot be written\n";

int Usage(const std::string& message) {
    std::fprintf(stderr, "sdbmake: %s\nTry 'sdbmake --help'.\n", message.c_str());
    return kExitUsage;
}

struct Options {
    std::string out;
    std::string input;  // empty or "-": stdin
    sdbmake::MakeOptions make;
    sdbmake::Encoding encoding = sdbmake::Encoding::kCp437;
};

// 0 when parsed; else the exit status, also after --help and --version, which
// set *done.
int Parse(const std::vector<std::string>& args, Options* o, bool* done) {
    *done = false;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg == "-" || arg.rfind("--", 0) != 0) {
            if (!optionsEnded && arg.size() > 1 && arg[0] == '-' && arg != "-") {
                return Usage("unknown option '" + arg + "'");
            }
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        const size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        auto value = [&](std::string* out) {
            if (inlineValue) {
                *out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" && !inlineValue) {
            std::fputs(kHelp, stdout);
            *done = true;
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitOk : kExitOutput;
        } else if (arg == "--version" && !inlineValue) {
            std::printf("sdbmake %s\n", SDBMAKE_VERSION);
            *done = true;
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitOk : kExitOutput;
        } else if (arg == "--skip-blocks" && !inlineValue) {
            o->make.skipBlocks = true;
        } else if (arg == "--layout") {
            if (!value(&v)) return Usage("--layout needs a value: packed or fixed");
            if (v == "packed")
                o->make.layout = sdbmake::Layout::kPacked;
            else if (v == "fixed")
                o->make.layout = sdbmake::Layout::kFixed;
            else
                return Usage("unknown layout '" + v + "': packed or fixed");
        } else if (arg == "--encoding") {
            if (!value(&v)) return Usage("--encoding needs a value: 437, 850, 1252, latin1 or raw");
            const std::optional<sdbmake::Encoding> encoding = sdbmake::EncodingFromName(v);
            if (!encoding) return Usage("unknown encoding '" + v + "': 437, 850, 1252, latin1 or raw");
            o->encoding = *encoding;
        } else {
            return Usage("unknown option '" + args[i] + "'");
        }
    }
    if (files.empty()) return Usage("the output file is missing");
    if (files.size() > 2) return Usage("too many files: one output file and at most one input file");
    if (files[0] == "-") return Usage("the output must be a file, not '-'");
    o->out = files[0];
    if (files.size() == 2) o->input = files[1];
    return kExitOk;
}

fs::path PathFromArgument(const std::string& utf8) {
#ifdef _WIN32
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return fs::path(utf8);
#endif
}

// The whole of a stream; false with errno's message when reading fails.
bool ReadAll(std::FILE* file, std::string* data, std::string* error) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data->append(buffer, n);
    if (std::ferror(file)) {
        *error = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool ReadInput(const std::string& name, std::string* data, std::string* error) {
    if (name.empty() || name == "-") {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        return ReadAll(stdin, data, error);
    }
    errno = 0;
#ifdef _WIN32
    std::FILE* file = _wfopen(PathFromArgument(name).wstring().c_str(), L"rb");
#else
    std::FILE* file = std::fopen(name.c_str(), "rb");
#endif
    if (file == nullptr) {
        *error = std::strerror(errno != 0 ? errno : ENOENT);
        return false;
    }
    const bool read = ReadAll(file, data, error);
    std::fclose(file);
    return read;
}

// The arguments as UTF-8, on Windows from the wide command line, so that
// every file name reaches the tool whatever the system's code page.
std::vector<std::string> Arguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 1; i < count; ++i) {
            const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool done = false;
    const int parsed = Parse(Arguments(argc, argv), &options, &done);
    if (parsed != kExitOk || done) return parsed;

    sdbmake::CodePageEncoder encoder;
    std::string error;
    if (!encoder.Init(options.encoding, &error)) return Usage(error);

    const std::string inputName = options.input.empty() || options.input == "-" ? "<stdin>" : options.input;
    std::string csv;
    if (!ReadInput(options.input, &csv, &error)) {
        std::fprintf(stderr, "sdbmake: %s: cannot read: %s\n", inputName.c_str(), error.c_str());
        return kExitInput;
    }

    sdbmake::MadeDatabase made;
    sdbmake::Refusal refusal;
    if (!sdbmake::MakeDatabase(csv, options.make, encoder, &made, &refusal)) {
        std::fprintf(stderr, "sdbmake: %s:%zu:%zu: %s\n", inputName.c_str(), refusal.line, refusal.column,
                     refusal.message.c_str());
        return kExitInput;
    }

    std::vector<uint8_t> bytes;
    try {
        bytes = made.builder.Build();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sdbmake: %s: cannot be made into a database: %s\n", inputName.c_str(), e.what());
        return kExitInput;
    }
    try {
        sdb::writer::WriteFileAtomically(PathFromArgument(options.out), bytes);
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "sdbmake: %s: cannot write: %s\n", options.out.c_str(), e.code().message().c_str());
        return kExitOutput;
    }
    return kExitOk;
}
