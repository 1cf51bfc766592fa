// The C API of what a session's reading found wrong (session.h, "Damage").

#include <string>

#include "session_impl.h"

using sdb::host::CopyOut;

extern "C" {

uint32_t SdbSessionDamageCount(const SdbSession* s) {
    return s != nullptr ? static_cast<uint32_t>(s->damage.entries().size()) : 0;
}

int32_t SdbSessionDamageAt(const SdbSession* s, uint32_t index, SdbDamage* out) {
    if (s == nullptr || out == nullptr || index >= s->damage.entries().size()) return 0;
    const sdb::host::DamageEntry& e = s->damage.entries()[index];
    out->offset = e.offset;
    out->kind = e.kind;
    out->record = e.record;
    out->field = e.field;
    out->message = e.message.c_str();
    return 1;
}

uint32_t SdbSessionDamageKindCount(const SdbSession* s, int32_t kind) {
    return s != nullptr ? s->damage.KindCount(kind) : 0;
}

const char* SdbDamageKindName(int32_t kind) {
    return sdb::host::DamageKindName(kind);
}

size_t SdbSessionDamageSummary(const SdbSession* s, int32_t kind, uint32_t mostPlaces, char* out, size_t outSize) {
    std::string line;
    try {
        if (s != nullptr) sdb::host::FinishEncoding(*s);  // the places name their columns
        if (s != nullptr) line = s->damage.Summary(*s, kind, mostPlaces);
    } catch (...) {
        line.clear();
    }
    return CopyOut(line, out, outSize);
}

int32_t SdbSessionIncompleteRecord(const SdbSession* s) {
    return s != nullptr && s->damage.incomplete() ? 1 : 0;
}

uint32_t SdbSessionPassedOverBlocks(const SdbSession* s) {
    return s != nullptr ? s->damage.passedOver() : 0;
}

}  // extern "C"
