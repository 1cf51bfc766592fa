// How the trace shows bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sdb::host {

// Bytes in double quotes: printable ASCII as it is, '"' and '\' with a
// backslash, every other byte as \xNN.
std::string QuotedBytes(const uint8_t* bytes, size_t length);
inline std::string QuotedBytes(const std::string& text) {
    return QuotedBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// UTF-8 in double quotes: as QuotedBytes, except that bytes from 0x80 up are
// kept as they are.
std::string QuotedUtf8(const std::string& text);

bool HasHighBytes(const uint8_t* bytes, size_t length);

std::string HexBytes(const uint8_t* bytes, size_t length);

}  // namespace sdb::host
