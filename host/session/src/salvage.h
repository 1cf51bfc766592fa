// Salvage: the records that still stand where a file's block chain breaks.
//
// A scan walks the blocks from the first block offset, as the filter's read
// loop does, but asks of every block whether it stands: a passed-over block
// that ends inside the file, or a record block whose record (read through
// the filter's direct read, VwStreamReadRecord) ends exactly where the block's
// length says the next block begins.  A run of standing blocks is taken when
// it cannot be chance: it holds two blocks or more, ends at the end of the
// file, or begins at the first block offset.  Where the chain breaks, the
// scan mends a block whose length alone is wrong (its record ends where a
// run of standing blocks begins), or else looks, byte by byte, for the next
// record block that stands, and reports the bytes in between as lost, with
// why.  A record that the damage may have reached (its last bytes are zero
// and run on into a run of zero bytes where the next block should be, over
// a value that zero bytes could have replaced without moving its end) is
// reported, not taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdb/host/session.h"

struct SdbSession;

namespace sdb::host {

// What a salvage scan found, and where a salvage read stands.
struct SalvageState {
    bool active = false;              // reading delivers the salvaged records
    std::vector<uint32_t> positions;  // the records found, ascending
    std::vector<std::string> reasons;
    std::vector<SdbSalvageNote> notes;       // their reason points into `reasons`
    std::vector<SdbDamageKind> damageKinds;  // what each note is in the damage list
    size_t next = 0;                         // the next record a read delivers
};

// session.h: SdbSessionSalvage.
SdbResult StartSalvage(SdbSession& s, std::string* error);

// A batch of at most maxRecords of the salvaged records not yet read, each
// read with VwStreamReadRecord at its position; 0 exactly when every one
// has been read.
uint32_t ReadSalvagedBatch(SdbSession& s, uint32_t maxRecords);

}  // namespace sdb::host
