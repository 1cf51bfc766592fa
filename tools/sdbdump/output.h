// Where sdbdump writes its data: stdout, with its first write error kept.
// What is written waits in one buffer and goes out in large blocks (at each
// line end when stdout is a terminal, so that a person sees every line as it
// comes); Flush sends the rest.  An Output in memory keeps all it is given,
// for a batch of records formatted on a thread of its own and written to
// stdout later (format_ahead.h).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace sdb::tools::dump {

// Whether the file is a terminal (a person reads it as it comes).
bool IsTerminal(std::FILE* file);

class Output {
  public:
    explicit Output(std::FILE* file);
    struct InMemory {};
    explicit Output(InMemory);
    ~Output() { Flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Write(std::string_view text) {
        if (text.empty()) return;
        std::memcpy(Room(text.size()), text.data(), text.size());
        used_ += text.size();
    }
    void Put(char c) {
        *Room(1) = c;
        ++used_;
    }
    // The line end; the buffer goes out once it holds a block.
    void EndLine() {
        Put('\n');
        if ((used_ >= kBlock || lineByLine_) && file_ != nullptr) Flush();
    }
    void Line(std::string_view text) {
        Write(text);
        EndLine();
    }

    // Room for n more bytes after what waits, valid until the next call;
    // Commit(end) keeps the bytes written there up to end.
    char* Room(size_t n) {
        if (capacity_ - used_ < n) Grow(n);
        return buffer_.get() + used_;
    }
    void Commit(const char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }

    // Writes what waits (in memory: keeps it).
    void Flush();
    bool failed() const { return failed_ || (file_ != nullptr && std::ferror(file_) != 0); }
    // Whether each line goes out as it ends (stdout is a terminal).
    bool lineByLine() const { return lineByLine_; }

    // In memory: what it was given, and that taken away.
    std::string_view held() const { return {buffer_.get(), used_}; }
    void Clear() { used_ = 0; }
    // Two Outputs in memory trade what they hold.
    void Trade(Output* other) {
        std::swap(buffer_, other->buffer_);
        std::swap(capacity_, other->capacity_);
        std::swap(used_, other->used_);
    }
    // What another Output holds in memory, written after what waits here.
    void Append(const Output& part) {
        Write(part.held());
        if (used_ >= kBlock) Flush();
    }

  private:
    // Blocks of 64 KiB, in a buffer small enough to come from the heap
    // rather than a mapping of its own (which a small file would pay for).
    static constexpr size_t kBlock = size_t{64} << 10;
    static constexpr size_t kCapacity = kBlock + (size_t{16} << 10);

    void Grow(size_t n);

    std::FILE* file_;  // nullptr in memory
    bool lineByLine_;
    bool failed_ = false;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    size_t used_ = 0;
};

}  // namespace sdb::tools::dump
