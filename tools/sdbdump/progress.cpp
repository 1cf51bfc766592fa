/*
 * Draws a counter on stderr, over itself, at a limited rate. Update does nothing unless stderr is
 * a terminal, and Clear blanks what was drawn.
 */
#include "progress.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "output.h"

namespace sdb::tools::dump {

namespace {
constexpr uint32_t kBarWidth = 20;
}  // namespace

Progress::Progress(uint32_t announced, const char* unit)
    : shown_(IsTerminal(stderr)),
      announced_(announced),
      unit_(unit),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void Progress::Update(uint32_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // Short runs draw nothing in their first 500 ms; after that, lines are at least 100 ms apart.
    if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    char line[96];
    const bool records = std::string_view(unit_) == "records";
    char bar[kBarWidth + 1] = {};
    for (uint32_t i = 0; i < kBarWidth; ++i) {
        // With 3 of 6, 3 * 20 > i * 6 holds for i from 0 to 9: ten marks. The products need 64
        // bits.
        bar[i] = announced_ > 0 && uint64_t{done} * kBarWidth > uint64_t{i} * announced_ ? '#' : ' ';
    }
    const int n = records
                      ? std::snprintf(line, sizeof line, "\rsdbdump: %u of %u records", done, announced_)
                      : std::snprintf(line, sizeof line, "\rsdbdump: [%s] %u of %u %s", bar, done, announced_, unit_);
    if (n > 0) {
        // The longest line so far, so that Clear covers all of it.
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
