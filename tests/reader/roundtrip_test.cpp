// Files made by the writer from random fields and records: the host receives
// what the writer put in, changed only by the reading rules (a tilde is a
// space, a text keeps at most 1024 characters, a missing value is null, a
// field of a code outside the field-type table is not reported).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "document.h"
#include "hargen.h"

namespace sdb::testing {
namespace {

using writer::Cell;
using writer::DatabaseBuilder;

bool IsText(uint8_t type) {
    return type == 1 || type == 2;
}
bool IsEight(uint8_t type) {
    return type >= 3 && type <= 6;
}

// The FieldInfoRecord the host is shown: one record for the whole section,
// so the words a type code does not set keep what the field before left.
class FieldInfoModel {
  public:
    FieldInfoModel() { record_.size = 68; }
    std::string Line(const writer::FieldDefinition& field) {
        const uint8_t type = field.type;
        const int16_t width = field.width;
        int32_t display = width;
        if (type == 6 && width < 8) display = 8;
        if (type == 5 && width < 10) display = 10;
        if (type == 2 && width > 73) display = 73;
        record_.displayWidth = display;
        std::memcpy(record_.name, field.name.data(), field.name.size());
        record_.name[field.name.size()] = 0;
        if (IsText(type)) Set(11, record_.valueSubKind, record_.valueFlags, width, 1);
        if (type == 3 || type == 4) Set(4, 0, 0, 2, 2);
        if (type == 5) Set(4, 6, 0x20C100, 1672, 2);
        if (type == 6) Set(4, 7, 0x40000, 4096, 2);
        testing::RoutineCall call;
        call.id = SDB_RTN_FIELD_INFO;
        call.info = record_;
        return call.ToString();
    }

  private:
    void Set(uint32_t kind, uint32_t subKind, uint32_t flags, int32_t parameter, uint32_t valueClass) {
        record_.valueKind = kind;
        record_.valueSubKind = subKind;
        record_.valueFlags = flags;
        record_.valueParameter = parameter;
        record_.valueClass = valueClass;
    }
    FieldInfoRecord record_{};
};

// What the generated files hold, summed over all seeds, so that the test
// shows it keeps covering what it claims to.
struct Coverage {
    int fixedFiles = 0, negativeWidths = 0, zeroWidths = 0, longTexts = 0, filledTexts = 0, filledLongTexts = 0;
    int tildes = 0, missing9 = 0, missing3 = 0, otherTypes = 0, passedOver = 0, records = 0;
};

class Generator {
  public:
    explicit Generator(uint32_t seed, Coverage& coverage) : rng_(seed), coverage_(coverage) {}

    int U(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    uint8_t Byte() { return static_cast<uint8_t>(U(0, 255)); }
    uint8_t PresentFlag() {
        static const uint8_t kCommon[] = {0, 1, 2, 8, 0x0B, 0xFF};
        if (U(0, 1) == 0) return kCommon[U(0, 5)];
        uint8_t flag;
        do flag = Byte();
        while (flag == 3 || flag == 9);
        return flag;
    }
    uint8_t MissingFlag() {
        const uint8_t flag = U(0, 1) ? 9 : 3;
        ++(flag == 9 ? coverage_.missing9 : coverage_.missing3);
        return flag;
    }

    // Widths the writer can lay out faithfully.  In the fixed layout the
    // value areas follow one another by the widths, so no width is negative
    // (later areas would overlap earlier ones) and an 8-byte field is at least
    // 8 wide (its value would run into the next area).
    int16_t Width(uint8_t type, bool fixed) {
        int width;
        if (IsEight(type)) {
            const int pick = U(0, 5);
            width = fixed ? U(8, 40) : pick == 0 ? 0 : pick == 1 ? -U(1, 50) : pick == 2 ? U(1, 7) : U(8, 40);
        } else if (IsText(type)) {
            const int pick = U(0, 9);
            width = pick == 0 ? 0 : pick == 1 ? (fixed ? U(1, 40) : -U(1, 50)) : pick >= 8 ? U(1025, 1500) : U(1, 40);
            if (width > 1024) ++coverage_.longTexts;
        } else {
            width = fixed ? U(0, 40) : U(-50, 40);
            ++coverage_.otherTypes;
        }
        if (width < 0) ++coverage_.negativeWidths;
        if (width == 0) ++coverage_.zeroWidths;
        return static_cast<int16_t>(width);
    }

    // A cell for the field, and the line the host must receive for it (empty
    // for a field that is not reported).
    std::pair<Cell, std::string> Value(const writer::FieldDefinition& field) {
        const uint8_t type = field.type;
        if (!IsText(type) && !IsEight(type)) return {Cell::Missing(Byte()).WithFill(Byte()), ""};
        if (U(0, 3) == 0) return {Cell::Missing(MissingFlag()).WithFill(Byte()), NullLine()};
        if (IsEight(type)) {
            writer::EightBytes bytes;
            for (uint8_t& b : bytes) b = Byte();
            return {Cell::Eight(bytes).WithFlag(PresentFlag()), EightLine(Bytes(bytes.begin(), bytes.end()))};
        }
        const int limit = std::min<int>(std::max<int>(field.width, 0), 1024);
        const int length = limit == 0 ? 0 : U(0, 2) == 0 ? limit : U(0, limit - 1);
        if (length > 0 && length == limit) ++(field.width > 1024 ? coverage_.filledLongTexts : coverage_.filledTexts);
        Bytes text;
        std::string shown;
        for (int i = 0; i < length; ++i) {
            const uint8_t c = U(0, 4) == 0 ? 0x7E : static_cast<uint8_t>(U(1, 255));
            if (c == 0x7E) ++coverage_.tildes;
            text.push_back(c);
            shown.push_back(static_cast<char>(c == 0x7E ? 0x20 : c));
        }
        return {Cell::Text(text).WithFlag(PresentFlag()).WithFill(Byte()), TextLine(shown)};
    }

    int PassedOverBlocks(DatabaseBuilder& builder, int most) {
        const int count = U(0, most);
        for (int n = 0; n < count; ++n) {
            builder.AddSkipBlock(U(0, 1) ? 0x80 : 0x40, static_cast<size_t>(U(0, 40)), Byte(), Byte());
            ++coverage_.passedOver;
        }
        return count;
    }

    uint8_t RecordKind() {
        uint8_t kind;
        do kind = Byte();
        while (kind == 0x80 || kind == 0x40);
        return kind;
    }

    std::mt19937& rng() { return rng_; }

  private:
    std::mt19937 rng_;
    Coverage& coverage_;
};

class RoundTrip : public ::testing::Test {
  protected:
    void TearDown() override { UTClearGlobalOption(SDB_OPTION_BUFFER_KB); }
};

TEST_F(RoundTrip, TheHostReceivesWhatTheWriterWrote) {
    Coverage coverage;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Generator g(seed, coverage);
        const bool fixed = g.U(0, 1) == 1;
        coverage.fixedFiles += fixed;
        static const uint8_t kFixedBytes[] = {0x01, 0x80, 0xFF};

        DatabaseBuilder builder;
        builder.SetLayoutByte(fixed ? kFixedBytes[g.U(0, 2)] : 0);
        FieldInfoModel model;
        Lines infoLines;
        for (int i = g.U(1, 8); i > 0; --i) {
            writer::FieldDefinition field;
            for (int n = g.U(0, 22); n > 0; --n) field.name.push_back(static_cast<char>(g.U(1, 255)));
            field.type = static_cast<uint8_t>(g.U(0, 7));
            field.width = g.Width(field.type, fixed);
            builder.AddField(field);
            infoLines.push_back(model.Line(field));
        }

        std::vector<Lines> expected;
        int blocks = g.PassedOverBlocks(builder, 2);
        for (int r = g.U(0, 6); r > 0; --r) {
            std::vector<Cell> cells;
            Lines values;
            for (const writer::FieldDefinition& field : builder.fields()) {
                auto [cell, line] = g.Value(field);
                cells.push_back(cell);
                if (!line.empty()) values.push_back(line);
            }
            builder.AddRecord(cells, g.Byte(), g.RecordKind());
            expected.push_back(values);
            blocks += 1 + g.PassedOverBlocks(builder, 2);
        }
        const std::vector<uint32_t> at = builder.RecordPositions();
        for (size_t r = 0; r < expected.size(); ++r) expected[r].push_back(BreakLine(at[r]));
        coverage.records += static_cast<int>(expected.size());

        // A small buffer for a third of the files, so that values cross it.
        if (seed % 3 == 0) {
            UTSetBufferSizeKb(1);
        } else {
            UTClearGlobalOption(SDB_OPTION_BUFFER_KB);
        }
        Document doc(builder);
        if (blocks == 0) {
            // Nothing after the definitions: a database without records.
            EXPECT_EQ(doc.Open(), -3);
            EXPECT_EQ(doc.Take(), Lines{kEndLine});
            EXPECT_EQ(doc.Read(), -1);
            EXPECT_EQ(doc.Take(), Lines{kEndLine});
            continue;
        }
        EXPECT_EQ(doc.Open(), 0);
        EXPECT_EQ(doc.Section(), 0);
        EXPECT_EQ(doc.Take(), SectionLines(infoLines));
        EXPECT_EQ(doc.Read(), 1);
        Lines all;
        for (const Lines& group : expected) all = Cat({all, group});
        all.push_back(kEndLine);
        EXPECT_EQ(doc.Take(), all);

        std::vector<size_t> order(expected.size());
        for (size_t r = 0; r < order.size(); ++r) order[r] = r;
        std::shuffle(order.begin(), order.end(), g.rng());
        for (size_t r : order) {
            doc.ReadRecord(at[r]);
            EXPECT_EQ(doc.Take(), expected[r]) << "direct read of record " << r;
        }
    }

    EXPECT_GT(coverage.fixedFiles, 50);
    EXPECT_GT(coverage.negativeWidths, 20);
    EXPECT_GT(coverage.zeroWidths, 20);
    EXPECT_GT(coverage.longTexts, 20);
    EXPECT_GT(coverage.filledTexts, 20);
    EXPECT_GT(coverage.filledLongTexts, 3);
    EXPECT_GT(coverage.tildes, 100);
    EXPECT_GT(coverage.missing9, 20);
    EXPECT_GT(coverage.missing3, 20);
    EXPECT_GT(coverage.otherTypes, 20);
    EXPECT_GT(coverage.passedOver, 100);
    EXPECT_GT(coverage.records, 300);
}

}  // namespace
}  // namespace sdb::testing
