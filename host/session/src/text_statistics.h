// What the encoding of a file is chosen from: counts of the bytes of its text
// values and field names, and of each pair of bytes side by side, gathered in
// one pass and scored for every candidate code page without reading the file
// again; the double-byte pages' characters counted as the text is read; and
// a sample of the texts from 0x80 up for a detector library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sdb::host {

// The lead and trail bytes of a double-byte code page, and where its common
// characters lie (the first level of its character set).
struct DoubleBytePage {
    const char* name;  // as SdbEncodingFromName takes it
    bool (*lead)(uint8_t);
    bool (*trail)(uint8_t);
    bool (*common)(uint8_t lead, uint8_t trail);
    bool (*single)(uint8_t);  // a byte from 0x80 up that stands alone (932's half-width katakana)
};

constexpr size_t kDoubleBytePageCount = 4;
extern const std::array<DoubleBytePage, kDoubleBytePageCount> kDoubleBytePages;

// How the text's bytes read in one double-byte page.
struct DoubleByteCounts {
    uint64_t common = 0;            // characters of the page's first level, the trail byte from 0x80 up
    uint64_t commonAsciiTrail = 0;  // the same with a trail byte below 0x80, as a letter before ASCII reads too
    uint64_t rare = 0;              // other valid pairs
    uint64_t single = 0;            // single bytes from 0x80 up that the page defines
    uint64_t invalid = 0;           // a lead byte without its trail, or a byte from 0x80 up that begins nothing
};

class TextStatistics {
  public:
    // The most bytes of texts from 0x80 up kept for the detector library.
    static constexpr size_t kSampleLimit = 16 * 1024;

    TextStatistics();
    // The counts of a range of the texts that follows another (counted apart,
    // on a thread of its own, and appended to the counts of the texts before
    // it): its sample is made up only when it is appended, from the texts it
    // keeps for it.
    enum class LaterRange { kLaterRange };
    explicit TextStatistics(LaterRange);
    TextStatistics(TextStatistics&&) = default;
    TextStatistics& operator=(TextStatistics&&) = default;

    // The counts of `later`, the range of the texts that follows those counted
    // here: every count as if its texts had been added here one by one, the
    // pairs new to these counts seen after these ones in the order `later`
    // saw them.  False, and nothing appended, where the sample cannot be
    // made up from the texts `later` kept; the texts are then to be counted
    // in one pass.
    bool Append(const TextStatistics& later);

    // One text value or field name.
    void Add(const uint8_t* bytes, size_t length);
    // A text known to hold no byte from 0x80 up: as Add, which counts only
    // its length.
    void AddAscii(size_t length) { textBytes_ += length; }

    uint64_t textBytes() const { return textBytes_; }
    uint64_t highBytes() const { return highBytes_; }
    // How often a byte from 0x80 up stands in a text, a run of one counted
    // once (0 for ASCII, which every page reads alike).
    uint64_t count(uint8_t byte) const { return bytes_[byte]; }
    // How often `second` follows `first` in a text, one of them from 0x80 up
    // (a run as one byte); a text begins after, and ends before, a space.
    uint32_t pair(uint8_t first, uint8_t second) const { return pairs_[first * 256u + second]; }
    // Every pair counted, once each: first * 256 + second.
    const std::vector<uint16_t>& pairsSeen() const { return pairsSeen_; }
    DoubleByteCounts doubleByte(size_t page) const;
    const std::string& sample() const { return sample_; }
    // Calls `settled` once, with the sample as it stands, when the sample
    // looks complete: it has turned away kSettledRefusals texts in a row that
    // did not fit in it (a shorter text may still fit, and change it).
    static constexpr unsigned kSettledRefusals = 8;
    void WhenSampleSettles(std::function<void(const std::string&)> settled) { settled_ = std::move(settled); }

  private:
    // The text from its first byte from 0x80 up, at `first`.
    void AddFrom(const uint8_t* bytes, size_t length, size_t first);
    // The byte at `at`, from 0x80 up, in each double-byte page that has not
    // read it as a trail byte; `free` holds each page's first byte not read.
    void CountPair(uint8_t first, uint8_t second) {
        const unsigned at = first * 256u + second;
        if (pairs_[at]++ == 0) pairsSeen_.push_back(static_cast<uint16_t>(at));
    }
    void CountDoubleByte(const uint8_t* bytes, size_t length, size_t at,
                         std::array<size_t, kDoubleBytePageCount>* free);
    // The sample settled: `settled_` called with it, once.
    void Settle();
    // A text from 0x80 up of a later range kept for the sample, where it is
    // no longer than any text kept, for Append.
    void KeepForLater(const uint8_t* bytes, size_t length);
    // The texts kept for the sample from here on only those of at most half
    // as many bytes.
    void KeepShorterForSample();

    uint64_t textBytes_ = 0;
    uint64_t highBytes_ = 0;
    std::array<uint64_t, 256> bytes_{};
    // A count for each pair of bytes, first * 256 + second, zero at first:
    // memory the system hands over zeroed, so that only the pages of it
    // that a count falls in are ever touched.
    struct Free {
        void operator()(uint32_t* counts) const { std::free(counts); }
    };
    using PairCounts = std::unique_ptr<uint32_t[], Free>;
    static PairCounts ZeroedPairCounts();

    PairCounts pairs_;
    std::vector<uint16_t> pairsSeen_;
    // A byte from 0x80 up between ASCII bytes, and the byte after it (0 at
    // the text's end): the double-byte pages read these as a pair.
    PairCounts alone_;
    std::vector<uint16_t> aloneSeen_;  // every pair alone_ counts, once each
    std::array<DoubleByteCounts, kDoubleBytePageCount> doubleByte_{};
    std::string sample_;
    unsigned refusals_ = 0;  // the texts in a row that did not fit in the sample
    std::function<void(const std::string&)> settled_;
    // A later range: its texts from 0x80 up of at most keptMost_ bytes and
    // their line end (all of them, in order, each followed by '\n'), and where
    // each ends.  The sample before it leaves less room than that, or Append
    // cannot make it up.
    bool later_ = false;
    static constexpr size_t kMostKept = 4 * kSampleLimit;
    size_t keptMost_ = kSampleLimit;
    std::string kept_;
    std::vector<uint32_t> keptEnds_;
};

}  // namespace sdb::host
