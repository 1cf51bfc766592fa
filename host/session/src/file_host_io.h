// The host IO object of a session: the filter reads the database file through
// it, with 32- and 64-bit positions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sdb/host_abi.h"

namespace sdb::host {

class FileHostIo {
  public:
    FileHostIo();
    ~FileHostIo();
    FileHostIo(const FileHostIo&) = delete;
    FileHostIo& operator=(const FileHostIo&) = delete;

    // Opens the file for reading; false with a message when it cannot.
    bool Open(const std::string& path, std::string* error);

    HostIo* io() { return &io_; }
    static bool Owns(const HostIo* io, const FileHostIo* self) { return io == &self->io_; }

    int64_t size() const { return size_; }
    // A read of the file failed since the open (the filter saw the end of the data).
    bool readFailed() const { return readFailed_; }

    // `count` bytes from `offset`, read directly (not through the filter);
    // bytes past the end of the file are 0xFF, as the filter reads them.
    // False when the file cannot be read.
    bool ReadAt(int64_t offset, size_t count, std::vector<uint8_t>* bytes);

  private:
    static FileHostIo* From(HostIo* io) { return reinterpret_cast<FileHostIo*>(io); }
    static int32_t Read(HostIo* self, void* buf, uint32_t size, uint32_t* count);
    static int32_t Seek(HostIo* self, int16_t origin, uint32_t offset);
    static int32_t Tell(HostIo* self, uint32_t* pos);
    static int32_t GetInfo(HostIo* self, int32_t request, void* info);
    static int32_t Seek64(HostIo* self, int16_t origin, int64_t offset);
    static int32_t Tell64(HostIo* self, int64_t* pos);

    bool SeekTo(int64_t offset, int origin);
    int64_t Position();

    HostIo io_;  // first member: the filter's HostIo* is this object's address
    std::FILE* file_ = nullptr;
    int64_t size_ = 0;
    bool readFailed_ = false;
};

}  // namespace sdb::host
