#include "output.h"

namespace sdb::tools::dump {

void Output::Write(const std::string& text) {
    if (failed_ || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
}

}  // namespace sdb::tools::dump
