#include "progress.h"

#include <algorithm>
#include <cstdio>

#include "output.h"

namespace sdb::tools::dump {

Progress::Progress(uint32_t announced)
    : shown_(IsTerminal(stderr)), announced_(announced), start_(std::chrono::steady_clock::now()), last_(start_) {}

void Progress::Update(uint32_t records) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "\rsdbdump: %u of %u records", records, announced_);
    if (n > 0) {
        width_ = std::max(width_, static_cast<size_t>(n));
        std::fputs(line, stderr);
        std::fflush(stderr);
        drawn_ = true;
    }
}

void Progress::Clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace sdb::tools::dump
