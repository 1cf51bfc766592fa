// What each byte from 0x80 up reads as alone in a code page, as the decoder
// reads it on every platform: a table compiled in, which needs no converter.
#pragma once

#include <array>

#include "sdb/host/session.h"

namespace sdb::host {

using HighBytes = std::array<char32_t, 128>;  // the bytes 0x80 to 0xFF; U+FFFD: undefined

// The code page's table; null for raw and for a page the table lacks.
const HighBytes* HighBytesOf(SdbEncoding encoding);

// What every byte reads as alone in a code page the table holds (U+FFFD:
// undefined): the bytes below 0x80 that read otherwise than as themselves
// taken from the same table.  False for raw and for a page the table lacks.
bool AllBytesOf(SdbEncoding encoding, std::array<char32_t, 256>* out);

}  // namespace sdb::host
