// The encoding of a session's file found on a thread of its own while the
// session opens and reads: the filter's reading needs no encoding, only the
// text handed out does.  Whatever needs the encoding (a decoded text, a column
// name, the choice) waits for it (FinishEncoding).  Until the reading thread
// takes the encoding up, each text value it reads that holds a byte from 0x80
// up is kept aside, and its U+FFFD counted once the encoding is known: ASCII
// reads alike, and makes none, in every page.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdb/host/session.h"

struct SdbSession;

namespace sdb::host {

class EncodingSearch {
  public:
    // The search started for `s` (its header probed, its filter to be loaded
    // from `filterPath`), or null for a file of less than kLeastFileBytes,
    // where the thread would cost about what it saves, or where no thread can
    // be had: the encoding is then to be found before the open goes on.
    static std::unique_ptr<EncodingSearch> Start(SdbSession& s, const std::string& filterPath);
    static constexpr int64_t kLeastFileBytes = int64_t{1} << 20;
    // Waits for the thread; a read through the filter not yet begun is not
    // begun.
    ~EncodingSearch();
    EncodingSearch(const EncodingSearch&) = delete;
    EncodingSearch& operator=(const EncodingSearch&) = delete;

    // The session has loaded its filter (true) or will not (false): a file
    // whose own bytes the search cannot read surely is read through the
    // filter only after the first.
    void FilterLoaded(bool loaded);

    // The encoding, its decoder and the column names are in the session.
    bool known() const { return known_.load(std::memory_order_acquire); }
    // Makes them so, once, waiting for the search (any thread).
    void Finish(SdbSession& s);

    // The reading thread, while the session's textsAside: a text value read
    // (kept aside while the encoding is not known, else counted); and the
    // encoding taken up (waiting for it), with the U+FFFD of the names and
    // of the texts kept aside counted.
    void TakeText(SdbSession& s, const uint8_t* bytes, size_t length);
    void TakeUp(SdbSession& s);

    // For tests: while held, the encoding of a file of any size is searched
    // for on a thread, and the search waits before it looks at the file, so
    // that a reading can be made before the encoding is known.
    static void HoldForTests(bool hold);

  private:
    EncodingSearch() = default;
    void Run(SdbSession& s, const std::string& filterPath);
    bool MayReadThroughFilter();

    // The most bytes kept aside; past them the reading waits for the
    // encoding.
    static constexpr size_t kMostKept = size_t{16} << 20;

    std::mutex lock_;
    std::condition_variable filterDecided_;
    bool decided_ = false;
    bool loaded_ = false;

    // What the thread found.
    bool weighed_ = false;
    SdbEncodingChoice choice_{};

    std::once_flag finished_;
    std::atomic<bool> known_{false};
    uint64_t namesReplaced_ = 0;  // the U+FFFD of the field names, for TakeUp

    // Kept aside by the reading thread: the texts one after another, and
    // where each ends.
    std::string kept_;
    std::vector<uint32_t> keptEnds_;

    std::thread thread_;  // last: it starts once everything it uses is made
};

}  // namespace sdb::host
