// Where sdbdump writes its data: stdout, with its first write error kept.
#pragma once

#include <cstdio>
#include <string>

namespace sdb::tools::dump {

class Output {
  public:
    explicit Output(std::FILE* file) : file_(file) {}
    void Write(const std::string& text);
    void Line(const std::string& text) { Write(text + "\n"); }
    bool failed() const { return failed_ || std::ferror(file_) != 0; }

  private:
    std::FILE* file_;
    bool failed_ = false;
};

}  // namespace sdb::tools::dump
