// The document: the filter's life cycle over one file, and reading its
// records sequentially and one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session_impl.h"

namespace sdb::host {

// Loads the filter, probes and opens the file and reads its field
// descriptions (VwStreamOpen, VwStreamSection).  On failure the session holds
// what was set up so far, for ReleaseDocument.  With `sameFile` the session
// reads the file that object holds instead of opening `path` again (an input
// read whole first can be read only once).
SdbResult OpenSessionDocument(SdbSession& s, const std::string& path, const SdbSessionOptions& options,
                              std::string* error, FileHostIo* sameFile = nullptr);

// Reads every record of the session's file through a filter instance of its
// own (loaded from `filterPath`, untraced, keeping no value), so that the
// session's own reading stays where it stands: `texts` (when not null) counts
// every text value and field name, through a large input buffer (host option
// 111), and `positions` (when not null) gets every record position in the
// order read, leaving option 111 as it is.  A session that has loaded no
// filter yet keeps the library loaded for the read.  False, with a message,
// when that instance cannot open the file; else *status is how its reading
// ended.
bool ReadWholeFile(SdbSession& s, const std::string& filterPath, TextStatistics* texts, SdbStatus* status,
                   std::vector<uint32_t>* positions, std::string* error);

// VwStreamClose, VwLocalDown and VwFreeProc, each once: a release that a
// failing trace cut short can be run again.
void ReleaseDocument(SdbSession& s);

// The next batch of at most maxRecords records (VwStreamRead); 0 exactly
// when reading has ended.
uint32_t ReadBatch(SdbSession& s, uint32_t maxRecords);

// session.h: SdbSessionFindRecord and SdbSessionReadAt.
int32_t FindRecord(SdbSession& s, uint32_t position, uint32_t* before, uint32_t* after);
const SdbRecord* ReadAt(SdbSession& s, uint32_t position);

// Opens `scan` as a second reader of the file of `s`, with an instance of the
// filter of its own that keeps no value, leaves host option 111 as it finds it
// and is not traced: for reads that only learn where records lie.
SdbResult OpenPositionsSession(SdbSession& s, SdbSession& scan);

// One VwStreamReadRecord at position, into the batch being read (not
// cleared first); false when a read of the file failed on the way.
bool ReadRecordDirectly(SdbSession& s, uint32_t position);

// Makes the batch of what the reads since ClearBatch stored: pointers into
// the byte store, once the read is over.  False when there is no memory for
// it.
bool MakeBatch(SdbSession& s);

// Forgets the batch read last.
void ClearBatch(SdbSession& s);

// session.h: SdbSessionStatusMessage.
std::string StatusMessage(const SdbSession& s);

}  // namespace sdb::host
