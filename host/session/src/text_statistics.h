// What the encoding of a file is chosen from: counts of the bytes of its text
// values and field names, and of each pair of bytes side by side, gathered in
// one pass and scored for every candidate code page without reading the file
// again; the double-byte pages' characters counted as the text is read; and
// a sample of the texts from 0x80 up for a detector library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
    static constexpr size_t kSampleLimit = 1 << 20;

    TextStatistics();

    // One text value or field name.
    void Add(const uint8_t* bytes, size_t length);

    uint64_t textBytes() const { return textBytes_; }
    uint64_t highBytes() const { return highBytes_; }
    // How often a byte stands in a text, a run of one byte from 0x80 up
    // counted once.
    uint64_t count(uint8_t byte) const { return bytes_[byte]; }
    // How often `second` follows `first` in a text (a run as one byte); a
    // text begins after, and ends before, a space.
    uint32_t pair(uint8_t first, uint8_t second) const { return pairs_[first * 256u + second]; }
    const DoubleByteCounts& doubleByte(size_t page) const { return doubleByte_[page]; }
    const std::string& sample() const { return sample_; }

  private:
    void CountDoubleByte(const uint8_t* bytes, size_t length);

    uint64_t textBytes_ = 0;
    uint64_t highBytes_ = 0;
    std::array<uint64_t, 256> bytes_{};
    std::vector<uint32_t> pairs_;
    std::array<DoubleByteCounts, kDoubleBytePageCount> doubleByte_{};
    std::string sample_;
};

}  // namespace sdb::host
