// sdbdump --help, made from the rows of its options and formats.
#pragma once

namespace sdb::tools::dump {

// The whole text, made once.
const char* HelpText();

}  // namespace sdb::tools::dump
