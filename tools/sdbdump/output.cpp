/*
 * Moves buffered bytes to a file, or keeps them all in memory. Room calls Grow only when space
 * runs short; with a file that flushes first, and the buffer is enlarged only for a request above
 * its whole capacity.
 */
#include "output.h"

#include <algorithm>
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

Output::Output(InMemory) : file_(nullptr), lineByLine_(false), buffer_(new char[kCapacity]), capacity_(kCapacity) {}

void Output::Flush() {
    if (used_ == 0 || file_ == nullptr) return;
    if (!failed_ && std::fwrite(buffer_.get(), 1, used_, file_) != used_) failed_ = true;
    // Emptied even after a failed write: later data is dropped and failed() reports it.
    used_ = 0;
}

void Output::Grow(size_t n) {
    if (file_ == nullptr) {
        // In memory everything is kept: the buffer doubles.
        const size_t capacity = std::max(2 * capacity_, used_ + n);
        std::unique_ptr<char[]> larger(new char[capacity]);
        std::memcpy(larger.get(), buffer_.get(), used_);
        buffer_ = std::move(larger);
        capacity_ = capacity;
        return;
    }
    Flush();
    if (capacity_ >= n) return;
    // Flush has left nothing waiting, so the old buffer goes without a copy.
    buffer_.reset(new char[n]);
    capacity_ = n;
}

}  // namespace sdb::tools::dump
