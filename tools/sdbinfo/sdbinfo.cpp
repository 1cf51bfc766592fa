// sdbinfo: loads the filter library as a host does and prints what it tells
// about itself without any document: the entry table that VwGetRtns fills at
// a level, and the answers to the thirteen information requests.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "exit_status.h"

#include "sdb/filter_exports.h"
#include "sdb/host/filter_library.h"
#include "sdb/host_abi.h"

#ifndef SDBINFO_VERSION
#define SDBINFO_VERSION "0"
#endif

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

const char kHelp[] =
    "usage: sdbinfo [LEVEL [FILTER]]\n"
    "\n"
    "Loads the filter library as a host does and prints what it tells about\n"
    "itself without any document: the entry table that VwGetRtns fills at LEVEL\n"
    "(decimal or 0x hex, default 30: every slot), and the answers to the\n"
    "information requests.\n"
    "\n"
    "  FILTER              the filter library (default: the one beside sdbinfo)\n"
    "  -h, --help          this text\n"
    "  --version           the version\n";

const sdb::tools::Tool kTool = {"sdbinfo", SDBINFO_VERSION, [] { return kHelp; }};

}  // namespace

int main(int argc, char** argv) {
    sdb::tools::CommandLine line;
    if (const std::optional<int> ended =
            sdb::tools::ParseCommandLine(kTool, {}, sdb::tools::Utf8Arguments(argc, argv), &line)) {
        return *ended;
    }
    const std::vector<std::string>& operands = line.operands;
    uint16_t level = SDB_ENTRY_LEVEL_ALL;
    unsigned long long value = 0;
    if (operands.size() > 2) return sdb::tools::UsageError(kTool, "at most a level and a filter library");
    if (!operands.empty()) {
        if (!sdb::tools::ParseUnsigned(operands[0], 0xFFFF, true, &value)) {
            return sdb::tools::UsageError(kTool, "the level '" + operands[0] + "' is not a number from 0 to 65535");
        }
        level = static_cast<uint16_t>(value);
    }
    const std::string path = operands.size() > 1 ? operands[1] : sdb::host::DefaultFilterPath();
    std::string error;
    const auto library = sdb::host::FilterLibrary::Load(path, &error);
    if (library == nullptr) {
        sdb::tools::Tell(kTool, error);
        return sdb::tools::kExitFilter;
    }
    std::printf("filter library: %s\n", path.c_str());
    PrintEntryTable(*library, level);
    PrintInformation(*library);
    return sdb::tools::FinishStdout(kTool);
}
