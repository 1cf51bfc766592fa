// The host IO object of a session: the filter reads the database file through
// it, with 32- and 64-bit positions.
//
// The object keeps its own position and the size the file had at the open.
// A tell, a seek, and a read at or past the end are answered from them without
// a system call; only a read of bytes inside the file reaches the file, after
// the C library's file is moved there when it stands elsewhere.  The filter
// asks for the position before every read and, past the end of the data, asks
// again for every byte it takes, so a cut or hostile file costs no system call
// per byte.  A file that grows after the open is read as it was.
//
// The open file is the one every reader of the session uses, and every
// session opened from it (SdbSessionOpenSibling): the name is looked at once,
// at the open, so a file replaced or deleted afterwards is still read as it
// was opened.  Objects that share the file take its lock for each placing
// and read, so they may read from different threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdb/host/session.h"
#include "sdb/host_abi.h"

namespace sdb::host {

class FileHostIo {
  public:
    FileHostIo();
    ~FileHostIo();
    FileHostIo(const FileHostIo&) = delete;
    FileHostIo& operator=(const FileHostIo&) = delete;

    // Opens the file (a UTF-8 name, or SDB_STANDARD_INPUT) for reading;
    // false with a message when it cannot.  An input that is not a regular
    // file (standard input, a pipe, a FIFO) is read whole into a private
    // temporary file first (private_copy.h), and the session reads that.
    bool Open(const std::string& path, std::string* error);

    // Reads the file `other` holds, from its start, sharing it (a copy of
    // an input read whole first included): the same open file, never its
    // name again; each object places the file before it reads.
    void OpenSameFile(FileHostIo& other);

    HostIo* io() { return &io_; }
    static bool Owns(const HostIo* io, const FileHostIo* self) { return io == &self->io_; }

    int64_t size() const { return size_; }
    // Whether both read the one open file (OpenSameFile).
    bool SameFile(const FileHostIo& other) const { return shared_ != nullptr && shared_ == other.shared_; }
    // A read of the file failed since the open (the filter saw the end of the data).
    bool readFailed() const { return readFailed_; }
    // Reads since the open that delivered no byte: at or past the end of the
    // file, or failed.  The filter's stream gives its end-of-data value for
    // each of them.
    uint64_t emptyReads() const { return emptyReads_; }

    // `count` bytes from `offset`, read directly (not through the filter);
    // bytes past the end of the file are 0xFF, as the filter reads them.
    // False when the file cannot be read.
    bool ReadAt(int64_t offset, size_t count, std::vector<uint8_t>* bytes);
    // Up to `count` bytes from `offset` into `out`, read directly: how many,
    // fewer where the file ends; -1 when the file cannot be read.
    int64_t CopyBytes(int64_t offset, uint8_t* out, size_t count);
    // As CopyBytes, for a caller beside the readers (SdbSessionFileBytes):
    // where the system reads at a position of the call's own (POSIX pread),
    // without the shared file's lock and without moving the file, so that a
    // reader on another thread neither waits for it nor places its file
    // again; elsewhere CopyBytes.
    int64_t CopyBytesAside(int64_t offset, uint8_t* out, size_t count);
    // As CopyBytes, from the bytes the filter's last two reads received when
    // they hold the whole range (no call of the file), else from the file:
    // the damage watch looks at a record block's header after the filter
    // has read its record, which may reach into the next read.
    int64_t PeekBytes(int64_t offset, uint8_t* out, size_t count);
    // The C library's buffer of the open file.
    static constexpr size_t kFileBuffer = size_t{64} << 10;

  private:
    // The open file and where it stands, shared by every object that reads
    // it; closed when the last one goes.
    struct SharedFile {
        SharedFile(std::FILE* f, std::unique_ptr<char[]> b) : buffer(std::move(b)), file(f) {}
        ~SharedFile() { std::fclose(file); }  // before its buffer goes
        SharedFile(const SharedFile&) = delete;
        SharedFile& operator=(const SharedFile&) = delete;
        std::unique_ptr<char[]> buffer;  // the C library's buffer of a file read in place (kFileBuffer)
        std::FILE* const file;
        std::mutex lock;        // held while the file is placed and read
        int64_t position = -1;  // where file stands; -1 when that is not known
    };

    static FileHostIo* From(HostIo* io) { return reinterpret_cast<FileHostIo*>(io); }
    static int32_t Read(HostIo* self, void* buf, uint32_t size, uint32_t* count);
    static int32_t Seek(HostIo* self, int16_t origin, uint32_t offset);
    static int32_t Tell(HostIo* self, uint32_t* pos);
    static int32_t GetInfo(HostIo* self, int32_t request, void* info);
    static int32_t Seek64(HostIo* self, int16_t origin, int64_t offset);
    static int32_t Tell64(HostIo* self, int64_t* pos);

    // Moves the object's position `offset` from the start, the position or
    // the end (origin 0, 1, 2); false, and no move, for another origin or a
    // position before the start.
    bool MoveTo(int16_t origin, int64_t offset);
    // The file of the name, or a private copy of what it gives when it
    // cannot be read in place; nullptr with a message when neither can be.
    // A file read in place gets `buffer` (kFileBuffer bytes) as its C
    // library's buffer.
    static std::FILE* OpenOwnFile(const std::string& path, char* buffer, std::string* error);
    // Puts the C library's file at `at` unless it stands there; false when it
    // cannot be moved.  The shared file's lock is held.
    bool PlaceFile(int64_t at);
#ifndef _WIN32
    // Up to `count` bytes at `offset`, read at that position (POSIX pread)
    // without the shared file's lock or moving it: how many, fewer where the
    // file has become shorter since the open; -1 when the read fails.
    int64_t ReadAt(int64_t offset, uint8_t* out, size_t count);
#endif
    // The same at position_, through the C library's file under the shared
    // file's lock, which it leaves standing after them.
    int64_t ReadUnderLock(uint8_t* out, size_t count);
    // Keeps the bytes a read at position_ received, in place of the older
    // of the two reads kept.
    void KeepRead(const uint8_t* bytes, size_t count);

    HostIo io_;  // first member: the filter's HostIo* is this object's address
    std::shared_ptr<SharedFile> shared_;
    int64_t size_ = 0;      // at the open
    int64_t position_ = 0;  // the object's position, as its operations report it
    bool readFailed_ = false;
    uint64_t emptyReads_ = 0;
    // The bytes the filter's last two reads received, and where they begin.
    struct KeptRead {
        std::vector<uint8_t> bytes;
        int64_t at = 0;
        int64_t end() const { return at + static_cast<int64_t>(bytes.size()); }
    };
    KeptRead kept_[2];
    int newer_ = 0;  // the index of the last read's
};

}  // namespace sdb::host
