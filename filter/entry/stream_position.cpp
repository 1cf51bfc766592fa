// VwStreamTell and VwStreamSeek: the host notes and restores where the stream
// stands.

#include "stream/input_stream.h"

extern "C" int16_t VwStreamTell(InputStream* stream, uint32_t* pos) {
    *pos = sdb::Tell(stream);
    return 0;
}

extern "C" int16_t VwStreamSeek(InputStream* stream, const uint32_t* pos) {
    return sdb::SeekTo(stream, *pos) == 0 ? 0 : -1;
}
