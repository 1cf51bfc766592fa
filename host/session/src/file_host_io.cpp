#include "file_host_io.h"

#include "private_copy.h"
#include "sdb/host/files.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <limits>
#include <type_traits>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace sdb::host {

// The filter hands back the HostIo address; it is the object's own address.
static_assert(std::is_standard_layout_v<FileHostIo>);

FileHostIo::FileHostIo() {
    // Entries of the table that are not set below stay zero.
    std::memset(&io_, 0, sizeof io_);
    io_.read = &FileHostIo::Read;
    io_.seek = &FileHostIo::Seek;
    io_.tell = &FileHostIo::Tell;
    io_.getInfo = &FileHostIo::GetInfo;
    io_.seek64 = &FileHostIo::Seek64;
    io_.tell64 = &FileHostIo::Tell64;
}

FileHostIo::~FileHostIo() = default;

bool FileHostIo::Open(const std::string& path, std::string* error) {
    auto buffer = std::make_unique_for_overwrite<char[]>(kFileBuffer);
    std::FILE* file = OpenOwnFile(path, buffer.get(), error);
    if (file == nullptr) return false;
    try {
        shared_ = std::make_shared<SharedFile>(file, std::move(buffer));
    } catch (...) {
        std::fclose(file);
        throw;
    }
    if (SeekFile(file, 0, SEEK_END) != 0 || (size_ = TellFile(file)) < 0 || SeekFile(file, 0, SEEK_SET) != 0) {
        *error = path + ": cannot find the size of the file";
        return false;
    }
    position_ = 0;
    shared_->position = 0;
    return true;
}

void FileHostIo::OpenSameFile(FileHostIo& other) {
    shared_ = other.shared_;
    size_ = other.size_;
    position_ = 0;
}

std::FILE* FileHostIo::OpenOwnFile(const std::string& path, char* buffer, std::string* error) {
    if (path == SDB_STANDARD_INPUT) return CopyToPrivateFile(BinaryStandardInput(), "standard input", error);
    std::error_code ec;
    if (std::filesystem::is_directory(PathFromUtf8(path), ec)) {
        *error = path + ": is a directory";
        return nullptr;
    }
    std::FILE* file = OpenFile(path, "rb");  // by its wide name on Windows
    if (file == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    // The filter reads a few KB at a time: the C library's buffer takes the
    // file in blocks of kFileBuffer, one system call for many of them (set
    // before the file's first read, as the C library asks).
    std::setvbuf(file, buffer, _IOFBF, kFileBuffer);
    if (!IsRegularFile(file)) {  // a pipe, a FIFO, a terminal: read whole first
        std::FILE* copy = CopyToPrivateFile(file, path, error);
        std::fclose(file);
        return copy;
    }
    return file;
}

bool FileHostIo::MoveTo(int16_t origin, int64_t offset) {
    int64_t base = 0;
    switch (origin) {
        case 0:
            break;
        case 1:
            base = position_;
            break;
        case 2:
            base = size_;
            break;
        default:
            return false;
    }
    // The base is never negative, so neither test can overflow. From base 100, an offset of -100
    // gives 0 and -101 is refused. A position past the end is allowed, and Read then delivers
    // nothing.
    if (offset < -base || (offset > 0 && offset > std::numeric_limits<int64_t>::max() - base)) return false;
    position_ = base + offset;
    return true;
}

bool FileHostIo::PlaceFile(int64_t at) {
    // Another object that shares the file may have moved it: the shared
    // position says where it stands.
    if (shared_->position == at) return true;
    if (SeekFile(shared_->file, at, SEEK_SET) != 0) {
        shared_->position = -1;
        return false;
    }
    shared_->position = at;
    return true;
}

bool FileHostIo::ReadAt(int64_t offset, size_t count, std::vector<uint8_t>* bytes) {
    bytes->assign(count, 0xFF);
    return CopyBytes(offset, bytes->data(), count) >= 0;
}

int64_t FileHostIo::CopyBytes(int64_t offset, uint8_t* out, size_t count) {
    if (!shared_) return -1;
    if (offset >= size_ || count == 0) return 0;
    const auto wanted = static_cast<size_t>(std::min<uint64_t>(count, static_cast<uint64_t>(size_ - offset)));
    std::lock_guard<std::mutex> held(shared_->lock);
    std::FILE* file = shared_->file;
    const bool ok = PlaceFile(offset) && std::fread(out, 1, wanted, file) == wanted;
    if (!ok) {
        std::clearerr(file);
        shared_->position = -1;
        return -1;
    }
    shared_->position = offset + static_cast<int64_t>(wanted);
    return static_cast<int64_t>(wanted);
}

int64_t FileHostIo::CopyBytesAside(int64_t offset, uint8_t* out, size_t count) {
#ifdef _WIN32
    return CopyBytes(offset, out, count);
#else
    if (!shared_) return -1;
    if (offset >= size_ || count == 0) return 0;
    const auto wanted = static_cast<size_t>(std::min<uint64_t>(count, static_cast<uint64_t>(size_ - offset)));
    // Fewer bytes: the file is shorter than at the open.
    return ReadAt(offset, out, wanted) == static_cast<int64_t>(wanted) ? static_cast<int64_t>(wanted) : -1;
#endif
}

#ifndef _WIN32
int64_t FileHostIo::ReadAt(int64_t offset, uint8_t* out, size_t count) {
    const int descriptor = fileno(shared_->file);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(descriptor, out + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;  // the file has become shorter since the open
        got += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(got);
}
#endif

int64_t FileHostIo::ReadUnderLock(uint8_t* out, size_t count) {
    SharedFile& shared = *shared_;
    std::lock_guard<std::mutex> held(shared.lock);
    const size_t got = PlaceFile(position_) ? std::fread(out, 1, count, shared.file) : 0;
    if (got < count && (shared.position < 0 || std::ferror(shared.file))) {
        std::clearerr(shared.file);
        shared.position = -1;
        return -1;
    }
    // Fewer bytes without an error: the file has become shorter since the open.
    if (got < count) std::clearerr(shared.file);
    shared.position = position_ + static_cast<int64_t>(got);
    return static_cast<int64_t>(got);
}

int64_t FileHostIo::PeekBytes(int64_t offset, uint8_t* out, size_t count) {
    // From the older of the two reads kept and then the newer, where the
    // newer goes on from the older; else from one of them.
    const KeptRead& newer = kept_[newer_];
    const KeptRead& older = kept_[newer_ ^ 1];
    const int64_t end = offset + static_cast<int64_t>(count);
    const bool adjoining = older.at + static_cast<int64_t>(older.bytes.size()) == newer.at;
    const int64_t first = adjoining ? older.at : newer.at;
    if (offset >= first && end <= newer.end()) {
        if (offset < newer.at) {
            const auto part = static_cast<size_t>(std::min(end, newer.at) - offset);
            std::memcpy(out, older.bytes.data() + (offset - older.at), part);
            if (part < count) std::memcpy(out + part, newer.bytes.data(), count - part);
        } else if (count > 0) {
            std::memcpy(out, newer.bytes.data() + (offset - newer.at), count);
        }
        return static_cast<int64_t>(count);
    }
    if (offset >= older.at && end <= older.end()) {
        if (count > 0) std::memcpy(out, older.bytes.data() + (offset - older.at), count);
        return static_cast<int64_t>(count);
    }
    return CopyBytes(offset, out, count);
}

void FileHostIo::KeepRead(const uint8_t* bytes, size_t count) {
    newer_ ^= 1;  // the older of the two goes
    KeptRead& kept = kept_[newer_];
    kept.at = position_;
    try {
        kept.bytes.assign(bytes, bytes + count);
    } catch (...) {
        kept.bytes.clear();  // a later look at these bytes asks the file
    }
}

int32_t FileHostIo::Read(HostIo* self, void* buf, uint32_t size, uint32_t* count) {
    FileHostIo* host = From(self);
    *count = 0;
    // At or past the end there is nothing to read, and no need to ask the file.
    if (size == 0 || host->position_ >= host->size_) {
        ++host->emptyReads_;
        return 0;
    }
    const auto wanted = static_cast<size_t>(std::min<int64_t>(size, host->size_ - host->position_));
    auto* out = static_cast<uint8_t*>(buf);
#ifndef _WIN32
    // A read of the C library's buffer or more would pass it by: it is read
    // at the object's own position, without the shared file's lock, so that
    // sessions that read the file on several threads read it at once.
    const int64_t got =
        wanted >= kFileBuffer ? host->ReadAt(host->position_, out, wanted) : host->ReadUnderLock(out, wanted);
#else
    const int64_t got = host->ReadUnderLock(out, wanted);
#endif
    if (got < 0) {
        host->readFailed_ = true;
        ++host->emptyReads_;
        return -1;
    }
    if (got == 0) ++host->emptyReads_;
    host->KeepRead(out, static_cast<size_t>(got));
    host->position_ += got;
    *count = static_cast<uint32_t>(got);
    return 0;
}

// An offset of 0xFFFFFFFF means 4294967295 from the start, but one byte back from the position or
// the end.
int32_t FileHostIo::Seek(HostIo* self, int16_t origin, uint32_t offset) {
    // From the start the offset is unsigned; from elsewhere it moves either way.
    const int64_t distance = origin == 0 ? static_cast<int64_t>(offset) : static_cast<int32_t>(offset);
    return From(self)->MoveTo(origin, distance) ? 0 : -1;
}

// Gives only the low 32 bits: 10 bytes past 4 GB it tells 10. Tell64 gives the whole position.
int32_t FileHostIo::Tell(HostIo* self, uint32_t* pos) {
    *pos = static_cast<uint32_t>(From(self)->position_);
    return 0;
}

int32_t FileHostIo::GetInfo(HostIo*, int32_t request, void*) {
    // 0 for the realignment question: the filter then uses the 64-bit tell
    // and seek.  Nothing else is answered.
    return request == SDB_HOSTIO_INFO_REALIGN ? 0 : -1;
}

// A refused seek returns -1 and leaves the position unchanged.
int32_t FileHostIo::Seek64(HostIo* self, int16_t origin, int64_t offset) {
    return From(self)->MoveTo(origin, offset) ? 0 : -1;
}

int32_t FileHostIo::Tell64(HostIo* self, int64_t* pos) {
    *pos = From(self)->position_;
    return 0;
}

}  // namespace sdb::host
