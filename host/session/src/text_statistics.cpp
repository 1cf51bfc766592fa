#include "text_statistics.h"

#include <cstring>
#include <new>

#include "high_bytes.h"

namespace sdb::host {

namespace {

constexpr bool In(uint8_t b, uint8_t low, uint8_t high) {
    return b >= low && b <= high;
}

// Shift JIS (932): kana and the first level of kanji are common.
bool Lead932(uint8_t b) {
    return In(b, 0x81, 0x9F) || In(b, 0xE0, 0xFC);
}
bool Trail932(uint8_t b) {
    return In(b, 0x40, 0x7E) || In(b, 0x80, 0xFC);
}
bool Common932(uint8_t lead, uint8_t trail) {
    return In(lead, 0x81, 0x83) || In(lead, 0x88, 0x97) || (lead == 0x98 && trail <= 0x72);
}
bool Single932(uint8_t b) {
    return In(b, 0xA1, 0xDF);
}

// GBK (936): the first level of GB2312's hanzi is common.
bool Lead936(uint8_t b) {
    return In(b, 0x81, 0xFE);
}
bool Trail936(uint8_t b) {
    return In(b, 0x40, 0x7E) || In(b, 0x80, 0xFE);
}
bool Common936(uint8_t lead, uint8_t trail) {
    return (In(lead, 0xB0, 0xD7) || In(lead, 0xA1, 0xA3)) && trail >= 0xA1;
}

// Unified Hangul Code (949): KS X 1001's hangul is common.
bool Lead949(uint8_t b) {
    return In(b, 0x81, 0xFE);
}
bool Trail949(uint8_t b) {
    return In(b, 0x41, 0x5A) || In(b, 0x61, 0x7A) || In(b, 0x81, 0xFE);
}
bool Common949(uint8_t lead, uint8_t trail) {
    return (In(lead, 0xB0, 0xC8) || In(lead, 0xA1, 0xA3)) && trail >= 0xA1;
}

// Big5 (950): the frequent hanzi are common.
bool Lead950(uint8_t b) {
    return In(b, 0x81, 0xFE);
}
bool Trail950(uint8_t b) {
    return In(b, 0x40, 0x7E) || In(b, 0xA1, 0xFE);
}
bool Common950(uint8_t lead, uint8_t) {
    return In(lead, 0xA1, 0xA3) || In(lead, 0xA4, 0xC6);
}

bool NoSingle(uint8_t) {
    return false;
}

}  // namespace

const std::array<DoubleBytePage, kDoubleBytePageCount> kDoubleBytePages = {{
    {"cp932", &Lead932, &Trail932, &Common932, &Single932},
    {"cp936", &Lead936, &Trail936, &Common936, &NoSingle},
    {"cp949", &Lead949, &Trail949, &Common949, &NoSingle},
    {"cp950", &Lead950, &Trail950, &Common950, &NoSingle},
}};

TextStatistics::PairCounts TextStatistics::ZeroedPairCounts() {
    auto* counts = static_cast<uint32_t*>(std::calloc(256 * 256, sizeof(uint32_t)));
    if (counts == nullptr) throw std::bad_alloc();
    return PairCounts(counts);
}

TextStatistics::TextStatistics() : pairs_(ZeroedPairCounts()), alone_(ZeroedPairCounts()) {}

TextStatistics::TextStatistics(LaterRange) : TextStatistics() {
    later_ = true;
}

namespace {

// The counts of `later` added to `counts`, and each pair new to them noted
// in `seen` in the order `laterSeen` holds them.
void AppendPairs(uint32_t* counts, std::vector<uint16_t>* seen, const uint32_t* later,
                 const std::vector<uint16_t>& laterSeen) {
    for (const uint16_t at : laterSeen) {
        if (counts[at] == 0) seen->push_back(at);
        counts[at] += later[at];
    }
}

}  // namespace

bool TextStatistics::Append(const TextStatistics& later) {
    // Every text of `later` that fits in the room the sample leaves is one it
    // kept, when the room is no more than its longest.
    if (kSampleLimit - sample_.size() > later.keptMost_) return false;
    uint32_t begin = 0;
    for (const uint32_t end : later.keptEnds_) {
        if (sample_.size() + (end - begin) <= kSampleLimit) sample_.append(later.kept_, begin, end - begin);
        begin = end;
    }
    textBytes_ += later.textBytes_;
    highBytes_ += later.highBytes_;
    for (size_t b = 0; b < bytes_.size(); ++b) bytes_[b] += later.bytes_[b];
    AppendPairs(pairs_.get(), &pairsSeen_, later.pairs_.get(), later.pairsSeen_);
    AppendPairs(alone_.get(), &aloneSeen_, later.alone_.get(), later.aloneSeen_);
    for (size_t p = 0; p < kDoubleBytePageCount; ++p) {
        DoubleByteCounts& to = doubleByte_[p];
        const DoubleByteCounts& from = later.doubleByte_[p];
        to.common += from.common;
        to.commonAsciiTrail += from.commonAsciiTrail;
        to.rare += from.rare;
        to.single += from.single;
        to.invalid += from.invalid;
    }
    return true;
}

void TextStatistics::Settle() {
    const auto settled = std::move(settled_);
    settled_ = nullptr;
    settled(sample_);
}

void TextStatistics::KeepForLater(const uint8_t* bytes, size_t length) {
    if (length + 1 > keptMost_) return;
    kept_.append(reinterpret_cast<const char*>(bytes), length);
    kept_ += '\n';
    keptEnds_.push_back(static_cast<uint32_t>(kept_.size()));
    while (kept_.size() > kMostKept) KeepShorterForSample();
}

void TextStatistics::KeepShorterForSample() {
    keptMost_ /= 2;
    std::string shorter;
    std::vector<uint32_t> ends;
    uint32_t begin = 0;
    for (const uint32_t end : keptEnds_) {
        if (end - begin <= keptMost_) {
            shorter.append(kept_, begin, end - begin);
            ends.push_back(static_cast<uint32_t>(shorter.size()));
        }
        begin = end;
    }
    kept_ = std::move(shorter);
    keptEnds_ = std::move(ends);
}

void TextStatistics::Add(const uint8_t* bytes, size_t length) {
    textBytes_ += length;
    // Only the bytes from 0x80 up and those beside them are counted: ASCII
    // reads alike in every page, and a text of ASCII alone (most texts) adds
    // only its length.
    const size_t first = NextHighByte(bytes, length, 0);
    if (first != length) AddFrom(bytes, length, first);
}

void TextStatistics::AddFrom(const uint8_t* bytes, size_t length, size_t first) {
    size_t i = first;
    const uint64_t highBefore = highBytes_;
    std::array<size_t, kDoubleBytePageCount> free{};  // per double-byte page: the first byte not yet read
    uint8_t previous = i > 0 ? bytes[i - 1] : ' ';
    while (i < length) {
        if (previous < 0x80) {
            // On to the next byte from 0x80 up, eight bytes at a time.
            const size_t next = NextHighByte(bytes, length, i);
            if (next == length) break;
            if (next > i) previous = bytes[next - 1];
            i = next;
        }
        const uint8_t b = bytes[i];
        if (b >= 0x80) {
            ++highBytes_;
            // A byte from 0x80 up between ASCII reads in a double-byte page
            // by itself and the byte after it alone: counted as that pair.
            const bool alone = previous < 0x80 && (i + 1 == length || bytes[i + 1] < 0x80);
            if (alone) {
                const unsigned at = b * 256u + (i + 1 < length ? bytes[i + 1] : 0);
                if (alone_[at]++ == 0) aloneSeen_.push_back(static_cast<uint16_t>(at));
            } else {
                CountDoubleByte(bytes, length, i, &free);
            }
            // A run of one character from 0x80 up (a bar, a fill) is drawn,
            // not written: it counts as one.
            if (b != previous) {
                ++bytes_[b];
                CountPair(previous, b);
            }
        } else if (previous >= 0x80) {
            CountPair(previous, b);
        }
        previous = b;
        ++i;
    }
    if (previous >= 0x80) CountPair(previous, ' ');
    if (highBytes_ == highBefore) return;
    if (!later_ && sample_.size() + length + 1 <= kSampleLimit) {
        sample_.append(reinterpret_cast<const char*>(bytes), length);
        sample_ += '\n';
        refusals_ = 0;
    } else if (!later_) {
        if (++refusals_ == kSettledRefusals && settled_) Settle();
    } else {
        KeepForLater(bytes, length);
    }
}

namespace {

// What a byte from 0x80 up and the byte after it are in a double-byte page.
enum class PairKind { kSingle, kNoCharacter, kRare, kCommon, kCommonAsciiTrail };

PairKind KindOf(const DoubleBytePage& page, uint8_t lead, uint8_t trail) {
    if (page.single(lead)) return PairKind::kSingle;
    if (!page.lead(lead) || !page.trail(trail)) return PairKind::kNoCharacter;
    if (!page.common(lead, trail)) return PairKind::kRare;
    return trail >= 0x80 ? PairKind::kCommon : PairKind::kCommonAsciiTrail;
}

// The count of DoubleByteCounts that a kind adds to.
uint64_t& CountOf(PairKind kind, DoubleByteCounts* counts) {
    uint64_t* const of[] = {&counts->single, &counts->invalid, &counts->rare, &counts->common,
                            &counts->commonAsciiTrail};
    return *of[static_cast<size_t>(kind)];
}

}  // namespace

DoubleByteCounts TextStatistics::doubleByte(size_t page) const {
    DoubleByteCounts counts = doubleByte_[page];
    for (const uint16_t pair : aloneSeen_) {
        const PairKind kind =
            KindOf(kDoubleBytePages[page], static_cast<uint8_t>(pair >> 8), static_cast<uint8_t>(pair & 0xFF));
        CountOf(kind, &counts) += alone_[pair];
    }
    return counts;
}

void TextStatistics::CountDoubleByte(const uint8_t* bytes, size_t length, size_t at,
                                     std::array<size_t, kDoubleBytePageCount>* free) {
    const uint8_t b = bytes[at];
    for (size_t p = 0; p < kDoubleBytePageCount; ++p) {
        if (at < (*free)[p]) continue;  // the trail byte of the character before
        DoubleByteCounts& counts = doubleByte_[p];
        (*free)[p] = at + 1;
        // A lead byte at the text's end has no trail: 0 is no page's trail byte.
        const PairKind kind = KindOf(kDoubleBytePages[p], b, at + 1 < length ? bytes[at + 1] : 0);
        if (kind == PairKind::kSingle) {
            if (at == 0 || bytes[at - 1] != b) ++counts.single;  // a run counts once
            continue;
        }
        ++CountOf(kind, &counts);
        if (kind != PairKind::kNoCharacter) (*free)[p] = at + 2;
    }
}

}  // namespace sdb::host
