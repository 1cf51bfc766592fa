// sdbdump: shows what the Smart DataBase filter reads from a file, through
// the reference host's session.  arguments.cpp reads the command line,
// run.cpp does what it asks.

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstdio>
#endif

#include "arguments.h"
#include "run.h"
#include "signal_note.h"

int main(int argc, char** argv) {
#ifdef _WIN32
    if (_isatty(_fileno(stdout))) SetConsoleOutputCP(CP_UTF8);
#endif
    sdb::tools::LetWritesFailPastFileSizeLimit();
    sdb::tools::dump::Options options;
    if (const std::optional<int> ended =
            sdb::tools::dump::ParseArguments(sdb::tools::Utf8Arguments(argc, argv), &options)) {
        return *ended;
    }
    return sdb::tools::dump::Run(options);
}
