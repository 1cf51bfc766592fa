// The field-type table against the real filter, read through the host
// library: for every row, and for codes outside the table, a file made by the
// writer in both layouts is read back, and what the filter reports for the
// field (its FieldInfoRecord words, display width, meaning), its values and
// the bytes its records take are what the row says.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdb/field_types.h"
#include "sdb/host/session.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

namespace fmt = sdb::format;
using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;
using Bytes = std::vector<uint8_t>;

// The field before the one tested: a date, whose words a code that sets none
// (or a text, which sets neither the sub-kind nor the flags) leaves in place.
constexpr uint8_t kLeadType = fmt::kDateType;
constexpr int16_t kLeadWidth = 10;
// The field after it: a text read right after the tested field's bytes, which
// comes back whole only when the filter took exactly those bytes.
constexpr int16_t kTailWidth = 6;
const std::string kTail = "after";
const std::string kText = "abc";

// A tested code: a row of the table, or a code outside it (row nullptr).
struct TypeCase {
    uint8_t code;
    const fmt::FieldType* row;
};

std::vector<TypeCase> Cases() {
    std::vector<TypeCase> cases;
    for (const fmt::FieldType& t : fmt::kFieldTypes) cases.push_back({t.code, &t});
    for (const uint8_t outside : {uint8_t{0}, uint8_t{7}, uint8_t{255}}) cases.push_back({outside, nullptr});
    return cases;
}

// The present value of a field of the code: a value of its meaning, or, for a
// code outside the table, a cell flagged present that writes no byte.
Cell PresentCell(const TypeCase& c) {
    switch (fmt::ValueMeaningOf(c.code)) {
        case fmt::ValueMeaning::kText:
            return Cell::Text(kText);
        case fmt::ValueMeaning::kNumber:
            return Cell::Number(12.5);
        case fmt::ValueMeaning::kDate:
            return Cell::Date(2024, 2, 29);
        case fmt::ValueMeaning::kTime:
            return Cell::Time(6, 30, 15);
        case fmt::ValueMeaning::kNone:
            break;
    }
    return Cell::Raw({});
}

// The bytes one record takes, from its first flag byte to the next block:
// the flag bytes, then the three values as the layout lays them out.
uint32_t RecordBytes(const TypeCase& c, int16_t width, bool fixed, bool present) {
    const uint32_t flags = 3;
    if (fixed) return flags + fmt::AreaBytes(kLeadWidth) + fmt::AreaBytes(width) + fmt::AreaBytes(kTailWidth);
    return flags + fmt::PackedValueBytes(kLeadType, kLeadWidth, true, 0) +
           fmt::PackedValueBytes(c.code, width, present, static_cast<uint32_t>(kText.size())) +
           fmt::PackedValueBytes(fmt::kTextType, kTailWidth, true, static_cast<uint32_t>(kTail.size()));
}

std::string TextOf(const SdbValue& value) {
    return value.bytes == nullptr ? "<none>" : std::string(reinterpret_cast<const char*>(value.bytes), value.length);
}

void CheckField(const SdbField& field, const SdbField& lead, const TypeCase& c, int16_t width) {
    const FieldInfoRecord& info = field.info;
    EXPECT_EQ(field.type, c.code);
    EXPECT_EQ(field.width, width);
    EXPECT_EQ(field.displayWidth, fmt::DisplayWidth(c.code, width));
    EXPECT_EQ(info.displayWidth, fmt::DisplayWidth(c.code, width));
    if (c.row == nullptr) {
        // No word set: every one as the field before left it.
        EXPECT_STREQ(SdbTypeMeaning(c.code), "no value");
        EXPECT_EQ(field.valueIndex, -1);
        EXPECT_EQ(info.valueKind, lead.info.valueKind);
        EXPECT_EQ(info.valueSubKind, lead.info.valueSubKind);
        EXPECT_EQ(info.valueFlags, lead.info.valueFlags);
        EXPECT_EQ(info.valueParameter, lead.info.valueParameter);
        EXPECT_EQ(info.valueClass, lead.info.valueClass);
        return;
    }
    const fmt::FieldInfoWords& words = c.row->info;
    EXPECT_STREQ(SdbTypeMeaning(c.code), c.row->meaning);
    EXPECT_GE(field.valueIndex, 0);
    EXPECT_EQ(info.valueKind, words.kind);
    EXPECT_EQ(info.valueSubKind, words.setsSubKindAndFlags ? words.subKind : lead.info.valueSubKind);
    EXPECT_EQ(info.valueFlags, words.setsSubKindAndFlags ? words.flags : lead.info.valueFlags);
    EXPECT_EQ(info.valueParameter, words.parameterIsWidth ? width : words.parameter);
    EXPECT_EQ(info.valueClass, words.valueClass);
}

TEST(FieldTypes, EveryRowIsWhatTheFilterReportsAndReads) {
    const sdb::testing::ScratchFolder scratch("field_types_test");
    const std::string path = (scratch / "types.sdb").string();
    for (const TypeCase& c : Cases()) {
        // A width below the smallest display width of a date, and one above
        // the widest display width of a long text.
        for (const int16_t width : {int16_t{8}, int16_t{100}}) {
            for (const uint8_t layout : {fmt::kPackedLayout, fmt::kFixedLayout}) {
                const bool fixed = layout != fmt::kPackedLayout;
                SCOPED_TRACE("code " + std::to_string(c.code) + ", width " + std::to_string(width) +
                             (fixed ? ", fixed" : ", packed"));
                const Cell present = PresentCell(c);
                DatabaseBuilder builder;
                builder.AddField("Lead", kLeadType, kLeadWidth)
                    .AddField("Tested", c.code, width)
                    .AddField("Tail", fmt::kTextType, kTailWidth)
                    .SetLayoutByte(layout);
                const Cell lead = Cell::Date(1999, 12, 31);
                builder.AddRecord({lead, present, Cell::Text(kTail)});
                builder.AddRecord({lead, Cell::Missing(), Cell::Text(kTail)});
                builder.AddRecord({lead, present, Cell::Text(kTail)});
                const sdb::writer::BuiltFile built = builder.Assemble();
                sdb::tools::publish::WriteFileAtomically(path, built.bytes);

                SdbSession* session = nullptr;
                char error[256] = {};
                ASSERT_EQ(SdbSessionOpen(path.c_str(), nullptr, &session, error, sizeof error), SDB_OK) << error;
                ASSERT_EQ(SdbSessionFieldCount(session), 3u);
                const SdbField& leadField = *SdbSessionField(session, 0);
                const SdbField& field = *SdbSessionField(session, 1);
                const SdbField& tail = *SdbSessionField(session, 2);
                CheckField(field, leadField, c, width);
                EXPECT_EQ(SdbSessionValueFieldCount(session), c.row == nullptr ? 2u : 3u);

                ASSERT_EQ(SdbSessionReadBatch(session, 3), 3u);
                for (uint32_t r = 0; r < 3; ++r) {
                    const SdbRecord& record = *SdbSessionBatchRecord(session, r);
                    EXPECT_EQ(record.position, built.recordPositions[r]) << "record " << r;
                    EXPECT_EQ(TextOf(record.values[tail.valueIndex]), kTail) << "record " << r;
                    if (field.valueIndex < 0) continue;
                    const SdbValue& value = record.values[field.valueIndex];
                    char shown[SDB_FORMATTED_VALUE_SIZE];
                    const int64_t length = SdbSessionFormatValue(session, &field, &value, 0, shown, sizeof shown);
                    if (r == 1) {
                        EXPECT_EQ(value.bytes, nullptr);
                        EXPECT_EQ(length, -1);
                        continue;
                    }
                    ASSERT_NE(value.bytes, nullptr) << "record " << r;
                    EXPECT_EQ(Bytes(value.bytes, value.bytes + value.length), present.bytes()) << "record " << r;
                    EXPECT_GT(length, 0) << "record " << r;
                }
                // What records 0 (present) and 1 (missing) take, between the
                // positions the filter reported.
                for (uint32_t r = 0; r < 2; ++r) {
                    const uint32_t taken =
                        built.recordPositions[r + 1] - built.recordPositions[r] - fmt::kBlockHeaderSize;
                    EXPECT_EQ(taken, RecordBytes(c, width, fixed, r == 0)) << "record " << r;
                }
                SdbSessionClose(session);
            }
        }
    }
}

// The one-compare form of IsTextType and IsEightByteType says what the
// table's value class says, for every byte.
TEST(FieldTypes, TheValueClassTestsAgreeWithTheTableForEveryCode) {
    for (uint32_t code = 0; code <= UINT8_MAX; ++code) {
        const auto c = static_cast<uint8_t>(code);
        const fmt::FieldType* row = fmt::FindFieldType(c);
        const fmt::ValueClass valueClass = row != nullptr ? row->valueClass : fmt::ValueClass::kNone;
        EXPECT_EQ(fmt::ValueClassOf(c), valueClass) << "code " << code;
        EXPECT_EQ(fmt::IsTextType(c), valueClass == fmt::ValueClass::kText) << "code " << code;
        EXPECT_EQ(fmt::IsEightByteType(c), valueClass == fmt::ValueClass::kEightByte) << "code " << code;
        EXPECT_EQ(fmt::HasValues(c), valueClass != fmt::ValueClass::kNone) << "code " << code;
    }
}

}  // namespace
