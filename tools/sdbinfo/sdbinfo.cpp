// sdbinfo: loads the filter library as a host does and prints what it tells
// about itself without any document: the entry table that VwGetRtns fills at
// a level, and the answers to the thirteen information requests.
//
//   sdbinfo [level [filter-library]]
//
// The level defaults to 30 (every slot), the library to the filter beside the
// executable.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdb/filter_exports.h"
#include "sdb/host/filter_library.h"
#include "sdb/host_abi.h"

namespace {

// What a slot holds before VwGetRtns: a slot that still holds it afterwards
// was left alone at this level.
char untouchedMarker;

std::string SlotContent(const sdb::host::FilterLibrary& library, void* entry) {
    if (entry == &untouchedMarker) return "untouched";
    if (entry == nullptr) return "null";
    // The exported names tell which entry point a slot of the table holds.
    for (const char* name : kSdbFilterExportNames) {
        if (library.Symbol(name) == entry) return name;
    }
    char text[40];
    std::snprintf(text, sizeof text, "unknown address %p", entry);
    return text;
}

void PrintEntryTable(const sdb::host::FilterLibrary& library, uint16_t level) {
    void* table[SDB_ENTRY_TABLE_SLOTS];
    for (void*& slot : table) slot = &untouchedMarker;
    library.getRtns()(table, level);
    std::printf("entry table at level %u:\n", static_cast<unsigned>(level));
    for (int slot = 0; slot < SDB_ENTRY_TABLE_SLOTS; ++slot) {
        std::printf("  slot %2d  %s\n", slot, SlotContent(library, table[slot]).c_str());
    }
}

// The number of leading bytes of the buffer that the answer wrote: the
// request is asked twice, over a buffer of 0x00 and over one of 0xFF, so
// that every written byte differs from the fill in at least one of them.
int WrittenWidth(const unsigned char (&zeros)[32], const unsigned char (&ones)[32]) {
    int width = 0;
    for (int i = 0; i < 32; ++i) {
        if (zeros[i] != 0x00 || ones[i] != 0xFF) width = i + 1;
    }
    return width;
}

void PrintAnswer(int request, const unsigned char* answer, int width) {
    uint16_t word16 = 0;
    uint32_t word32 = 0;
    std::memcpy(&word16, answer, sizeof word16);
    std::memcpy(&word32, answer, sizeof word32);
    std::printf("  request %2d  ", request);
    switch (request) {
        case 8:
        case 9:
            std::printf("\"%.*s\"", width > 0 ? width - 1 : 0, reinterpret_cast<const char*>(answer));
            break;
        case 12:
        case 13:
            std::printf("0x%08X", static_cast<unsigned>(word32));
            break;
        default:
            std::printf("%u", static_cast<unsigned>(word16));
            break;
    }
    std::printf("  (%d bytes)\n", width);
}

void PrintInformation(const sdb::host::FilterLibrary& library) {
    std::printf("information requests:\n");
    for (int request = 0; request <= 14; ++request) {
        unsigned char zeros[32];
        unsigned char ones[32];
        std::memset(zeros, 0x00, sizeof zeros);
        std::memset(ones, 0xFF, sizeof ones);
        const int32_t answeredA = library.entry().getInfo(zeros, static_cast<uint16_t>(request));
        const int32_t answeredB = library.entry().getInfo(ones, static_cast<uint16_t>(request));
        const int width = WrittenWidth(zeros, ones);
        if (answeredA == 0 && answeredB == 0) {
            std::printf("  request %2d  not answered  (%d bytes)\n", request, width);
        } else {
            PrintAnswer(request, zeros, width);
        }
    }
}

bool ParseLevel(const char* text, uint16_t* level) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || value > 0xFFFF) return false;
    *level = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint16_t level = SDB_ENTRY_LEVEL_ALL;
    if (argc > 3 || (argc > 1 && !ParseLevel(argv[1], &level))) {
        std::fprintf(stderr, "usage: sdbinfo [level [filter-library]]\n");
        return 2;
    }
    const std::string path = argc > 2 ? std::string(argv[2]) : sdb::host::DefaultFilterPath();
    std::string error;
    const auto library = sdb::host::FilterLibrary::Load(path, &error);
    if (library == nullptr) {
        std::fprintf(stderr, "sdbinfo: %s\n", error.c_str());
        return 1;
    }
    std::printf("filter library: %s\n", path.c_str());
    PrintEntryTable(*library, level);
    PrintInformation(*library);
    return 0;
}
