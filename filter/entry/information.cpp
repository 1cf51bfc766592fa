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

void Write16(void* buffer, uint16_t value) {
    std::memcpy(buffer, &value, sizeof value);
}
void Write32(void* buffer, uint32_t value) {
    std::memcpy(buffer, &value, sizeof value);
}

}  // namespace

extern "C" int32_t VwGetInfo(void* buffer, uint16_t request) {
    switch (request) {
        case 1:
            Write16(buffer, SDB_READ_POSITION_SIZE);
            break;
        case 2:
            Write16(buffer, 1096);
            break;
        case 3:
            Write16(buffer, 0);
            break;
        case 4:
            Write16(buffer, 400);
            break;
        case 5:
            Write16(buffer, 440);
            break;
        case 6:
            Write16(buffer, 1);
            break;
        case 7:
            Write16(buffer, SDB_FILE_ID);
            break;
        case 8:
            std::memcpy(buffer, kBuildDate, sizeof kBuildDate);
            break;
        case 9:
            std::memcpy(buffer, kBuildTime, sizeof kBuildTime);
            break;
        case 10:
            Write16(buffer, 0);
            break;
        case 11:
            Write16(buffer, 0);
            break;
        case 12:
            Write32(buffer, kFilterMarker);
            break;
        case 13:
            Write32(buffer, 0);
            break;
        default:
            return 0;
    }
    return 1;
}
