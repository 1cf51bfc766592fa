#include "output.h"

#include <cstring>

#ifdef _WIN32
#include <io.h>
#define SDBDUMP_ISATTY _isatty
#define SDBDUMP_FILENO _fileno
#else
#include <unistd.h>
#define SDBDUMP_ISATTY isatty
#define SDBDUMP_FILENO fileno
#endif

namespace sdb::tools::dump {

bool IsTerminal(std::FILE* file) {
    return SDBDUMP_ISATTY(SDBDUMP_FILENO(file)) != 0;
}

Output::Output(std::FILE* file)
    : file_(file), lineByLine_(IsTerminal(file)), buffer_(new char[kCapacity]), capacity_(kCapacity) {}

void Output::Flush() {
    if (used_ == 0) return;
    if (!failed_ && std::fwrite(buffer_.get(), 1, used_, file_) != used_) failed_ = true;
    used_ = 0;
}

void Output::Grow(size_t n) {
    Flush();
    if (capacity_ >= n) return;
    buffer_.reset(new char[n]);
    capacity_ = n;
}

}  // namespace sdb::tools::dump
