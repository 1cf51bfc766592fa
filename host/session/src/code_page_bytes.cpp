#include "code_page_bytes.h"

#include <cstring>

namespace sdb::host {

namespace {

struct PageBytes {
    const char* name;  // SdbEncodingName's
    HighBytes bytes;
};

// Made by the build from the code page test's table of every byte of every
// page (tests/golden/code_pages.txt).
constexpr PageBytes kPages[] = {
#include "code_page_bytes.inc"
};

// The bytes below 0x80 of a page that do not read as themselves.
struct LowByte {
    const char* name;
    unsigned char byte;
    char32_t reads;
};

constexpr LowByte kLowBytes[] = {
#include "code_page_low_bytes.inc"
};

}  // namespace

const HighBytes* HighBytesOf(SdbEncoding encoding) {
    const char* name = SdbEncodingName(encoding);
    if (name == nullptr) return nullptr;
    for (const PageBytes& page : kPages) {
        if (std::strcmp(page.name, name) == 0) return &page.bytes;
    }
    return nullptr;
}

bool AllBytesOf(SdbEncoding encoding, std::array<char32_t, 256>* out) {
    const HighBytes* high = HighBytesOf(encoding);
    if (high == nullptr) return false;
    const char* name = SdbEncodingName(encoding);
    for (unsigned b = 0; b < 0x80; ++b) (*out)[b] = b;
    for (const LowByte& low : kLowBytes) {
        if (std::strcmp(low.name, name) == 0) (*out)[low.byte] = low.reads;
    }
    for (unsigned b = 0x80; b < 256; ++b) (*out)[b] = (*high)[b - 0x80];
    return true;
}

}  // namespace sdb::host
