// The record formats whose records stand apart (csv, jsonl, table) formatted
// on several threads: each batch read ahead is formatted by one of a few
// threads into a text of its own, and the texts are written out in order on
// the caller's thread, so that the run takes about as long as the reading.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "output.h"
#include "record_format.h"
#include "sdb/host/session.h"

namespace sdb::tools::dump {

// A format's maker for one formatting thread, writing to that thread's out.
using MakeThreadFormat = std::function<std::unique_ptr<RecordFormat>(Output* out)>;

// The most threads that format: as many as keep up with the reading thread
// (three measured a little slower for CSV and JSON lines, five no faster).
inline constexpr unsigned kMostFormatThreads = 4;

// How many threads format when `records` are to be read on a machine of
// `processors`: none (the caller formats, as ReadRecordsAhead hands it the
// batches) for a file of one batch or less, or with too few processors to
// spare two beside the reading and the writing thread.
unsigned FormatThreads(uint32_t records, unsigned processors);

// As ReadRecordsAhead (read_ahead.h), each batch's records formatted by
// one of `threads` threads, each with a format of its own from make, and
// the text of every batch appended to out in order on the caller's thread;
// then onWritten with the records read so far, whose false ends the
// reading.  `begin` runs on the caller's thread once the reading has begun
// and before any format is made: what the formats need and the session
// finds meanwhile (its encoding) is waited for there, as the reading goes
// on; its false ends the run before any record is written.  Returns the
// records written.  What the threads throw comes out of the call once every
// thread has ended.
uint64_t FormatRecordsAhead(SdbSession* session, std::optional<uint32_t> limit, unsigned threads,
                            const std::function<bool()>& begin, const MakeThreadFormat& make, Output* out,
                            const std::function<bool(uint32_t read)>& onWritten);

}  // namespace sdb::tools::dump
