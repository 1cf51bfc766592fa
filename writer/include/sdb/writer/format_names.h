// The writer speaks the file format's own vocabulary: sdb::writer::kTextType,
// kNoValueFlag, kPassedOverBlockKind and the rest are the names of
// sdb/field_types.h and sdb/file_format.h.
#pragma once

#include "sdb/field_types.h"
#include "sdb/file_format.h"

namespace sdb::writer {
using namespace ::sdb::format;
}  // namespace sdb::writer
