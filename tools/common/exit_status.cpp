/*
 * Holds the exit-status table as one string literal, a line per status from 0 to 8 under a
 * heading. The numbers and wording are typed by hand, not built from the ExitStatus enum, so a
 * change to the enum has to be repeated here.
 */
#include "exit_status.h"

namespace sdb::tools {

const char* ExitStatusTable() {
    return "exit status (the same for every tool):\n"
           "  0  done\n"
           "  1  bad usage: an unknown option, a bad or missing value, an unknown encoding\n"
           "  2  an input cannot be opened or read\n"
           "  3  the filter cannot be loaded, lacks an entry point, or would not start\n"
           "  4  the output cannot be written, or may not be (it is one of the inputs, not\n"
           "     a regular file, or not writable)\n"
           "  5  the input is truncated or damaged (what could be read was shown, with a\n"
           "     warning)\n"
           "  6  out of memory\n"
           "  7  the input is refused: not a Smart DataBase file, CSV that does not fit,\n"
           "     or more fields than an SQLite table holds\n"
           "  8  the output is there already (--force replaces it)\n";
}

}  // namespace sdb::tools
