// VwGetInfo: the library's answers to the host's thirteen information
// requests.  Each answer is written at the start of the buffer in its own
// width and nothing else of the buffer is touched.

#include <cstring>

#include "sdb/host_abi.h"

namespace {

// What request 12 answers: the marker by which a host tells a filter of this
// kind ("SDBF" in the bytes of a little-endian word).
constexpr uint32_t kFilterMarker = 0x46424453u;

// Build date "Mmm dd yyyy" and time "hh:mm:ss" of the library, as the
// compiler spells them.
constexpr char kBuildDate[] = __DATE__;
constexpr char kBuildTime[] = __TIME__;
static_assert(sizeof kBuildDate == 12 && sizeof kBuildTime == 9);

// The requests whose answer is a 16-bit word, and that word.
struct WordAnswer {
    uint16_t request;
    uint16_t value;
};
constexpr WordAnswer kWordAnswers[] = {
    {1, SDB_READ_POSITION_SIZE}, {2, 1096}, {3, 0}, {4, 400}, {5, 440}, {6, 1}, {7, SDB_FILE_ID}, {10, 0}, {11, 0},
};

void Write16(void* buffer, uint16_t value) {
    std::memcpy(buffer, &value, sizeof value);
}
void Write32(void* buffer, uint32_t value) {
    std::memcpy(buffer, &value, sizeof value);
}

}  // namespace

extern "C" int32_t VwGetInfo(void* buffer, uint16_t request) {
    switch (request) {
        case 8:
            std::memcpy(buffer, kBuildDate, sizeof kBuildDate);
            return 1;
        case 9:
            std::memcpy(buffer, kBuildTime, sizeof kBuildTime);
            return 1;
        case 12:
            Write32(buffer, kFilterMarker);
            return 1;
        case 13:
            Write32(buffer, 0);
            return 1;
        default:
            break;
    }
    for (const WordAnswer& answer : kWordAnswers) {
        if (answer.request == request) {
            Write16(buffer, answer.value);
            return 1;
        }
    }
    return 0;
}
