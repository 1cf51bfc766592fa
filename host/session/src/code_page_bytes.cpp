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

}  // namespace

const HighBytes* HighBytesOf(SdbEncoding encoding) {
    const char* name = SdbEncodingName(encoding);
    if (name == nullptr) return nullptr;
    for (const PageBytes& page : kPages) {
        if (std::strcmp(page.name, name) == 0) return &page.bytes;
    }
    return nullptr;
}

}  // namespace sdb::host
