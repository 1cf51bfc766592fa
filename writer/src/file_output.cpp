#include "sdb/writer/file_output.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace sdb::writer {
namespace {

std::string UniqueSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    std::random_device device;
    const std::uint64_t mixed =
        (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string suffix = ".sdbtmp-";
    for (int shift = 60; shift >= 0; shift -= 4) suffix += kHex[(mixed >> shift) & 0xF];
    return suffix;
}

[[noreturn]] void FailAndRemove(const std::filesystem::path& temp, std::error_code ec, const std::string& what) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw std::system_error(ec, what);
}

}  // namespace

void WriteFileAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::path temp = path;
    temp += UniqueSuffix();
    const std::error_code ioError = std::make_error_code(std::errc::io_error);
    {
        errno = 0;
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            // Nothing may have been created, but a partial create is removed too.
            FailAndRemove(temp, errno != 0 ? std::error_code(errno, std::generic_category()) : ioError,
                          "cannot create " + temp.string());
        }
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (out.fail()) FailAndRemove(temp, ioError, "cannot write " + temp.string());
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) FailAndRemove(temp, ec, "cannot rename " + temp.string() + " to " + path.string());
}

std::vector<std::uint8_t> Cut(const std::vector<std::uint8_t>& bytes, std::size_t n) {
    if (n > bytes.size()) {
        throw std::out_of_range("cannot cut " + std::to_string(bytes.size()) + " bytes at " + std::to_string(n));
    }
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace sdb::writer
