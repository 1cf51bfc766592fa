// The field names and text values of a file, taken from its own bytes for
// the choice of its encoding: the header, the definitions and the block chain
// as docs/format.md describes them, read in large pieces without the filter.
// A sound file gives TextStatistics exactly the bytes, in the same order, that
// a read through the filter hands it (ReadWholeFile); a file the scan cannot
// read as surely as the filter does is left to that read.
#pragma once

#include "session_impl.h"
#include "text_statistics.h"

namespace sdb::host {

// Hands `texts` every field name, then every text value of the records the
// header announces, record by record and field by field: a text as the filter
// reports it (up to its zero byte, its width and the text limit, each 0x7E a
// space).  False where the file is not one the scan reads exactly as the
// filter would: a block header, a record or a block body that runs past the
// data, a record that runs past its block, fewer records than the header
// announces, a position past 2 GB, a fixed layout with a negative width, or a
// read of the file that failed.  `texts` then holds part of the text and is
// to be dropped.  Throws std::bad_alloc when its buffer cannot be had.  A
// large file's records are counted on a few threads, in ranges added
// together in order: the same counts as one pass.
bool ScanTexts(SdbSession& s, TextStatistics* texts);
// As ScanTexts, the records in `ranges` ranges (1: one pass here).
bool ScanTexts(SdbSession& s, TextStatistics* texts, unsigned ranges);

}  // namespace sdb::host
