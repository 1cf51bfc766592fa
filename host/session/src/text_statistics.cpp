#include "text_statistics.h"

#include <cstring>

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

bool HasHighByte(const uint8_t* bytes, size_t length) {
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, bytes + i, 8);
        if ((eight & 0x8080808080808080ull) != 0) return true;
    }
    for (; i < length; ++i) {
        if (bytes[i] >= 0x80) return true;
    }
    return false;
}

}  // namespace

const std::array<DoubleBytePage, kDoubleBytePageCount> kDoubleBytePages = {{
    {"cp932", &Lead932, &Trail932, &Common932, &Single932},
    {"cp936", &Lead936, &Trail936, &Common936, &NoSingle},
    {"cp949", &Lead949, &Trail949, &Common949, &NoSingle},
    {"cp950", &Lead950, &Trail950, &Common950, &NoSingle},
}};

TextStatistics::TextStatistics() : pairs_(256 * 256, 0) {}

void TextStatistics::Add(const uint8_t* bytes, size_t length) {
    textBytes_ += length;
    // Text of ASCII alone reads alike in every page: only its amount counts.
    if (!HasHighByte(bytes, length)) return;
    uint8_t previous = ' ';
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        if (b >= 0x80) ++highBytes_;
        // A run of one character from 0x80 up (a bar, a fill) is drawn, not
        // written: it counts as one.
        if (b == previous && b >= 0x80) continue;
        ++bytes_[b];
        ++pairs_[previous * 256u + b];
        previous = b;
    }
    ++pairs_[previous * 256u + ' '];
    CountDoubleByte(bytes, length);
    if (sample_.size() + length + 1 <= kSampleLimit) {
        sample_.append(reinterpret_cast<const char*>(bytes), length);
        sample_ += '\n';
    }
}

void TextStatistics::CountDoubleByte(const uint8_t* bytes, size_t length) {
    for (size_t p = 0; p < kDoubleBytePages.size(); ++p) {
        const DoubleBytePage& page = kDoubleBytePages[p];
        DoubleByteCounts& counts = doubleByte_[p];
        for (size_t i = 0; i < length;) {
            const uint8_t b = bytes[i];
            if (b < 0x80) {
                ++i;
            } else if (page.single(b)) {
                if (i == 0 || bytes[i - 1] != b) ++counts.single;  // a run counts once
                ++i;
            } else if (page.lead(b) && i + 1 < length && page.trail(bytes[i + 1])) {
                const uint8_t trail = bytes[i + 1];
                ++(!page.common(b, trail) ? counts.rare : trail >= 0x80 ? counts.common : counts.commonAsciiTrail);
                i += 2;
            } else {
                ++counts.invalid;
                ++i;
            }
        }
    }
}

}  // namespace sdb::host
