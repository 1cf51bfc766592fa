#include "file_host_io.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <type_traits>

namespace sdb::host {

// The filter hands back the HostIo address; it is the object's own address.
static_assert(std::is_standard_layout_v<FileHostIo>);

namespace {

int64_t Tell64Of(std::FILE* file) {
#ifdef _WIN32
    return _ftelli64(file);
#else
    return static_cast<int64_t>(ftello(file));
#endif
}

int Seek64Of(std::FILE* file, int64_t offset, int origin) {
#ifdef _WIN32
    return _fseeki64(file, offset, origin);
#else
    return fseeko(file, static_cast<off_t>(offset), origin);
#endif
}

// The host's origin numbers: 0 the start, 1 the current position, 2 the end.
int StdioOrigin(int16_t origin) {
    switch (origin) {
        case 0:
            return SEEK_SET;
        case 1:
            return SEEK_CUR;
        case 2:
            return SEEK_END;
        default:
            return -1;
    }
}

}  // namespace

FileHostIo::FileHostIo() {
    std::memset(&io_, 0, sizeof io_);
    io_.read = &FileHostIo::Read;
    io_.seek = &FileHostIo::Seek;
    io_.tell = &FileHostIo::Tell;
    io_.getInfo = &FileHostIo::GetInfo;
    io_.seek64 = &FileHostIo::Seek64;
    io_.tell64 = &FileHostIo::Tell64;
}

FileHostIo::~FileHostIo() {
    if (file_ != nullptr) std::fclose(file_);
}

bool FileHostIo::Open(const std::string& path, std::string* error) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        *error = path + ": is a directory";
        return false;
    }
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (Seek64Of(file_, 0, SEEK_END) != 0 || (size_ = Tell64Of(file_)) < 0 || Seek64Of(file_, 0, SEEK_SET) != 0) {
        *error = path + ": cannot find the size of the file";
        return false;
    }
    return true;
}

bool FileHostIo::SeekTo(int64_t offset, int origin) {
    return Seek64Of(file_, offset, origin) == 0;
}

int64_t FileHostIo::Position() {
    return Tell64Of(file_);
}

bool FileHostIo::ReadAt(int64_t offset, size_t count, std::vector<uint8_t>* bytes) {
    bytes->assign(count, 0xFF);
    if (offset >= size_ || count == 0) return true;
    const int64_t saved = Position();
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - offset));
    bool ok = SeekTo(offset, SEEK_SET) && std::fread(bytes->data(), 1, wanted, file_) == wanted;
    if (!ok) std::clearerr(file_);
    if (saved >= 0) SeekTo(saved, SEEK_SET);
    return ok;
}

int32_t FileHostIo::Read(HostIo* self, void* buf, uint32_t size, uint32_t* count) {
    FileHostIo* host = From(self);
    const size_t got = size == 0 ? 0 : std::fread(buf, 1, size, host->file_);
    *count = static_cast<uint32_t>(got);
    if (got < size && std::ferror(host->file_)) {
        std::clearerr(host->file_);
        host->readFailed_ = true;
        *count = 0;
        return -1;
    }
    return 0;
}

int32_t FileHostIo::Seek(HostIo* self, int16_t origin, uint32_t offset) {
    const int whence = StdioOrigin(origin);
    if (whence < 0) return -1;
    // From the start the offset is unsigned; from elsewhere it moves either way.
    const int64_t distance =
        whence == SEEK_SET ? static_cast<int64_t>(offset) : static_cast<int64_t>(static_cast<int32_t>(offset));
    return From(self)->SeekTo(distance, whence) ? 0 : -1;
}

int32_t FileHostIo::Tell(HostIo* self, uint32_t* pos) {
    const int64_t at = From(self)->Position();
    if (at < 0) return -1;
    *pos = static_cast<uint32_t>(at);
    return 0;
}

int32_t FileHostIo::GetInfo(HostIo*, int32_t request, void*) {
    // 0 for the realignment question: the filter then uses the 64-bit tell
    // and seek.  Nothing else is answered.
    return request == SDB_HOSTIO_INFO_REALIGN ? 0 : -1;
}

int32_t FileHostIo::Seek64(HostIo* self, int16_t origin, int64_t offset) {
    const int whence = StdioOrigin(origin);
    if (whence < 0) return -1;
    return From(self)->SeekTo(offset, whence) ? 0 : -1;
}

int32_t FileHostIo::Tell64(HostIo* self, int64_t* pos) {
    const int64_t at = From(self)->Position();
    if (at < 0) return -1;
    *pos = at;
    return 0;
}

}  // namespace sdb::host
