// "12000 of 50000 records" on stderr, overwritten in place, when stderr is a
// terminal and a run takes a while; over files a bar, "[#####     ] 3 of 6
// files".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace sdb::tools::dump {

class Progress {
  public:
    explicit Progress(uint32_t announced, const char* unit = "records");
    void Update(uint32_t done);
    // Wipes the line, if one was drawn.
    void Clear();

  private:
    bool shown_;
    uint32_t announced_;
    const char* unit_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
    size_t width_ = 0;
    bool drawn_ = false;
};

}  // namespace sdb::tools::dump
