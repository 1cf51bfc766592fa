// VwGetRtns and VwGetInfo: what the library writes into the host's entry
// table at each level, and into the host's buffer for each information
// request, and what it leaves alone.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "sdb/host_abi.h"

namespace {

// Gives entry points of different signatures one common pointer type, so that they can share an
// array and be compared with table slots.
void* Entry(auto function) {
    return reinterpret_cast<void*>(function);
}

// Slots 0 to 17 are written at every level tried, even 0; higher levels only extend the range. The
// levels lie on both sides of each step, such as 22 and 23, or 29 and 30.
TEST(EntryTable, EachLevelWritesItsSlotsAndNoOther) {
    void* const always[18] = {
        Entry(&VwStreamOpen),
        Entry(&VwStreamSection),
        Entry(&VwStreamRead),
        Entry(&VwStreamTell),
        Entry(&VwStreamSeek),
        Entry(&VwGetInfo),
        Entry(&VwGetData),
        Entry(&VwSetData),
        Entry(&VwLocalUp),
        Entry(&VwLocalDown),
        Entry(&VwAllocProc),
        Entry(&VwFreeProc),
        Entry(&VwSetUser),
        Entry(&VwSetSoRtn),
        Entry(&VwStreamClose),
        nullptr,
        nullptr,
        Entry(&VwStreamReadRecord),
    };
    struct Case {
        uint16_t level;
        int lastWritten;  // slots 0 to this one are written
    };
    const Case cases[] = {
        {0, 17}, {18, 17}, {19, 18}, {22, 18}, {23, 22}, {29, 22}, {30, 33}, {31, 33}, {65535, 33},
    };
    constexpr int kSlots = 40;
    // Being neither null nor an entry point, it marks the slots that were not written.
    void* const sentinel = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5E17));
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        void* table[kSlots];
        for (void*& slot : table) slot = sentinel;
        VwGetRtns(table, c.level);
        for (int slot = 0; slot < kSlots; ++slot) {
            // Untouched is the default, and the branches replace it for written slots. At level 19
            // slot 18 expects VwDoSpecial and slot 19 the sentinel; at level 23 slot 19 expects
            // null.
            void* expected = sentinel;
            if (slot <= 17)
                expected = always[slot];
            else if (slot == 18 && c.lastWritten >= 18)
                expected = Entry(&VwDoSpecial);
            else if (slot <= c.lastWritten)
                expected = nullptr;
            EXPECT_EQ(table[slot], expected) << "slot " << slot;
        }
    }
}

// Writes the answer to `request` twice, into buffers filled with two
// different sentinels: a byte is written exactly when both runs agree on it.
struct Answer {
    // Index 0 belongs to the run over the 0xA5 fill, index 1 to the run over 0x5A.
    int32_t result[2];
    uint8_t bytes[2][32];
    // One past the last byte on which the runs agree, or 0 if they agree nowhere. The fills
    // differ, so an untouched byte cannot agree; a gap before the last agreeing byte is still
    // counted in the width.
    size_t WrittenWidth() const {
        size_t width = 0;
        for (size_t i = 0; i < sizeof bytes[0]; ++i)
            if (bytes[0][i] == bytes[1][i]) width = i + 1;
        return width;
    }
    // Compares with the fills themselves, so it also notices a written byte whose value differs
    // between the runs. One that equals the first fill is caught by the second.
    bool UntouchedFrom(size_t from) const {
        for (size_t i = from; i < sizeof bytes[0]; ++i)
            if (bytes[0][i] != 0xA5 || bytes[1][i] != 0x5A) return false;
        return true;
    }
    uint16_t Word() const { return static_cast<uint16_t>(bytes[0][0] | bytes[0][1] << 8); }
    uint32_t Long() const {
        // Each byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted
        // by 24 would not fit a signed int.
        return static_cast<uint32_t>(bytes[0][0]) | static_cast<uint32_t>(bytes[0][1]) << 8 |
               static_cast<uint32_t>(bytes[0][2]) << 16 | static_cast<uint32_t>(bytes[0][3]) << 24;
    }
};

// Results are kept for both runs, so a test can check that the return value does not depend on
// what the buffer held.
Answer Ask(uint16_t request) {
    Answer a{};
    const uint8_t fill[2] = {0xA5, 0x5A};
    for (int run = 0; run < 2; ++run) {
        std::memset(a.bytes[run], fill[run], sizeof a.bytes[run]);
        a.result[run] = VwGetInfo(a.bytes[run], request);
    }
    return a;
}

TEST(Information, NumericAnswersHaveTheirWidthAndValue) {
    struct Case {
        uint16_t request;
        size_t width;
        uint32_t value;
    };
    // Requests 8, 9 and 12 have tests of their own. Where the value is 0, the fills prove that
    // zeros were really stored.
    const Case cases[] = {
        {1, 2, 20}, {2, 2, 1096}, {3, 2, 0},  {4, 2, 400}, {5, 2, 440},
        {6, 2, 1},  {7, 2, 1200}, {10, 2, 0}, {11, 2, 0},  {13, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("request " + std::to_string(c.request));
        const Answer a = Ask(c.request);
        EXPECT_EQ(a.result[0], 1);
        EXPECT_EQ(a.result[1], 1);
        // Every byte of the width is written, even where the value's byte happens to match a sentinel.
        for (size_t i = 0; i < c.width; ++i) EXPECT_EQ(a.bytes[0][i], a.bytes[1][i]) << "byte " << i;
        EXPECT_TRUE(a.UntouchedFrom(c.width));
        EXPECT_EQ(c.width == 2 ? a.Word() : a.Long(), c.value);
    }
}

TEST(Information, MarkerIsAFixedFourByteWord) {
    const Answer a = Ask(12);
    EXPECT_EQ(a.result[0], 1);
    EXPECT_EQ(a.WrittenWidth(), 4u);
    EXPECT_TRUE(a.UntouchedFrom(4));
    // Only the stability of the word from call to call is checked; its value is not fixed here.
    EXPECT_EQ(Ask(12).Long(), a.Long());
}

// The unsigned parameter matters: std::isdigit is undefined for negative values other than EOF.
bool IsDigit(uint8_t c) {
    return std::isdigit(c) != 0;
}

// Takes a length instead of looking for a zero byte, so a text without its end can still be shown
// in a failure message.
std::string Quoted(const uint8_t* text, size_t length) {
    std::string out(1, '"');
    out.append(reinterpret_cast<const char*>(text), length);
    out.push_back('"');
    return out;
}

TEST(Information, BuildDateIsMonthDayYearInTwelveBytes) {
    const Answer a = Ask(8);
    ASSERT_EQ(a.result[0], 1);
    EXPECT_EQ(a.WrittenWidth(), 12u);
    EXPECT_TRUE(a.UntouchedFrom(12));
    const uint8_t* d = a.bytes[0];
    const std::string text(reinterpret_cast<const char*>(d), 11);
    SCOPED_TRACE(Quoted(d, 11));
    const size_t month = std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(text.substr(0, 3));
    // The remainder rejects matches that straddle two names: "Mar" is found at 6 and passes, "anF"
    // at 1 does not.
    EXPECT_TRUE(month != std::string::npos && month % 3 == 0) << "month";
    EXPECT_EQ(d[3], ' ');
    // The day in two characters, a space before a single digit.
    EXPECT_TRUE(d[4] == ' ' || (d[4] >= '1' && d[4] <= '3'));
    EXPECT_TRUE(IsDigit(d[5]));
    // A padded day of 0 is refused; a leading '0' already fails the check above.
    if (d[4] == ' ') {
        EXPECT_NE(d[5], '0');
    }
    EXPECT_EQ(d[6], ' ');
    for (int i = 7; i < 11; ++i) EXPECT_TRUE(IsDigit(d[i])) << "year character " << i;
    EXPECT_EQ(d[11], 0);
}

TEST(Information, BuildTimeIsHoursMinutesSecondsInNineBytes) {
    const Answer a = Ask(9);
    ASSERT_EQ(a.result[0], 1);
    EXPECT_EQ(a.WrittenWidth(), 9u);
    EXPECT_TRUE(a.UntouchedFrom(9));
    const uint8_t* t = a.bytes[0];
    SCOPED_TRACE(Quoted(t, 8));
    // Fatal, because the sums below make sense only for digits: '2' and '3' give 2 * 10 + 3 = 23.
    for (int i : {0, 1, 3, 4, 6, 7}) ASSERT_TRUE(IsDigit(t[i])) << "character " << i;
    EXPECT_EQ(t[2], ':');
    EXPECT_EQ(t[5], ':');
    EXPECT_LE((t[0] - '0') * 10 + (t[1] - '0'), 23);
    EXPECT_LE((t[3] - '0') * 10 + (t[4] - '0'), 59);
    // The limit of 60 instead of 59 leaves room for a leap second.
    EXPECT_LE((t[6] - '0') * 10 + (t[7] - '0'), 60);
    EXPECT_EQ(t[8], 0);
}

TEST(Information, RequestsOutsideOneToThirteenWriteNothing) {
    // 256 + 1 has the low byte of the valid request 1, so it would be answered if only eight bits
    // of the request were looked at.
    for (const uint16_t request : {uint16_t{0}, uint16_t{14}, uint16_t{256 + 1}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE("request " + std::to_string(request));
        const Answer a = Ask(request);
        EXPECT_EQ(a.result[0], 0);
        EXPECT_EQ(a.result[1], 0);
        EXPECT_TRUE(a.UntouchedFrom(0));
    }
}

}  // namespace
