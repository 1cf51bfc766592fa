// sdbdump --help, made from the rows of its options and formats.
#pragma once

#include <string>

namespace sdb::tools::dump {

// The words in lines that fit in the column of an option's help, for an
// option whose help lists what a table holds.
std::string WrappedHelp(const std::string& words);

// The whole text, made once.
const char* HelpText();

}  // namespace sdb::tools::dump
