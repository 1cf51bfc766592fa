// Reading one record: flag bytes, the values of both layouts, the two modes
// of VwStreamReadRecord and its record break.

#include <gtest/gtest.h>

#include "document.h"
#include "hargen.h"

namespace sdb::testing {
namespace {

using writer::Cell;
using writer::DatabaseBuilder;

struct Field {
    uint8_t type;
    int16_t width;
};

DatabaseBuilder WithFields(const std::vector<Field>& fields, uint8_t layout) {
    DatabaseBuilder builder;
    for (size_t i = 0; i < fields.size(); ++i)
        builder.AddField(Numbered("F", static_cast<long long>(i)), fields[i].type, fields[i].width);
    builder.SetLayoutByte(layout);
    return builder;
}

const Bytes kEight = {1, 2, 3, 4, 5, 6, 7, 8};

// The worked example: a text of width 5, an 8-byte value, a text of width 3
// that the values fill.
TEST(Record, TheWorkedExampleInBothLayouts) {
    const Bytes eight2 = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
    struct Case {
        const char* name;
        uint8_t layout;
        Bytes allPresent;                  // flags 0, 0, 0
        Bytes noneAround;                  // flags 9, 0, 3
        uint32_t endOfFirst, endOfSecond;  // where a direct read leaves the stream
    };
    const Case cases[] = {
        {"packed", 0, Cat({{0, 0, 0}, B("AB"), {0}, kEight, B("XYZ"), {0xEE}}),
         Cat({{9, 0, 3}, {0xEE}, eight2, {0xEE}}), 18, 13},
        {"fixed", 0x80, Cat({{0, 0, 0}, B("AB"), {0}, {0xEE, 0xEE}, kEight, B("XYZ")}),
         Cat({{9, 0, 3}, Repeat(5, 0xEE), eight2, Repeat(3, 0xEE)}), 19, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseBuilder builder;
        builder.AddField("CODE", 1, 5).AddField("AMOUNT", 3, 8).AddField("TAG", 2, 3).SetLayoutByte(c.layout);
        builder.AddRawRecord(c.allPresent).AddRawRecord(c.noneAround);
        const std::vector<uint32_t> at = builder.RecordPositions();
        const Lines first = {TextLine("AB"), EightLine(kEight), TextLine("XYZ"), BreakLine(at[0])};
        const Lines second = {NullLine(), EightLine(eight2), NullLine(), BreakLine(at[1])};

        Document loop(builder);
        loop.Prepare();
        EXPECT_EQ(loop.Read(), 1);
        EXPECT_EQ(loop.Take(), Cat({first, second, {kEndLine}}));

        Document direct(builder);
        direct.Prepare();
        EXPECT_EQ(direct.ReadRecord(at[0]), 0);
        EXPECT_EQ(direct.Take(), first);
        EXPECT_EQ(direct.Tell(), at[0] + c.endOfFirst);
        EXPECT_EQ(direct.position().valuesPos, at[0] + 3);
        EXPECT_EQ(direct.ReadRecord(at[1]), 0);
        EXPECT_EQ(direct.Take(), second);
        EXPECT_EQ(direct.Tell(), at[1] + c.endOfSecond);
        const FieldDescriptor* f = direct.proc->fields;
        EXPECT_EQ((std::vector<uint32_t>{f[0].noValue, f[1].noValue, f[2].noValue}), (std::vector<uint32_t>{1, 0, 1}));
    }
}

TEST(Record, OnlyFlagBytes9And3MeanNoValue) {
    const std::pair<uint8_t, bool> flags[] = {{0, true}, {1, true},  {2, true},    {3, false},
                                              {8, true}, {9, false}, {0x0B, true}, {0xFF, true}};
    for (uint8_t layout : {0, 1}) {
        for (const auto& [flag, present] : flags) {
            SCOPED_TRACE(::testing::Message() << "layout " << int{layout} << " flag " << int{flag});
            DatabaseBuilder builder = WithFields({{1, 4}, {3, 8}, {1, 4}}, layout);
            const Cell text = present ? Cell::Text("ab").WithFlag(flag) : Cell::Missing(flag).WithFill(0xEE);
            const Cell number =
                present ? Cell::Eight({1, 2, 3, 4, 5, 6, 7, 8}).WithFlag(flag) : Cell::Missing(flag).WithFill(0xEE);
            builder.AddRecord({text, number, Cell::Text("nx")});
            Document doc(builder);
            doc.Prepare();
            EXPECT_EQ(doc.Read(), 1);
            const Lines values = present ? Lines{TextLine("ab"), EightLine(kEight)} : Lines{NullLine(), NullLine()};
            EXPECT_EQ(doc.Take(), Cat({values, {TextLine("nx"), BreakLine(builder.RecordPositions()[0]), kEndLine}}));
            EXPECT_EQ(doc.proc->fields[0].noValue, present ? 0u : 1u);
            EXPECT_EQ(doc.proc->fields[1].noValue, present ? 0u : 1u);
        }
    }
}

// One record per case, written byte for byte, and the values it reports.  The
// field S (text of width 4, value "nx") after a field shows where the reader
// went on.
TEST(Record, ValueAreasOfBothLayouts) {
    const Field S = {1, 4};
    const std::string q1024(1024, 'q');
    struct Case {
        std::string name;
        uint8_t layout;
        std::vector<Field> fields;
        Bytes body;
        Lines values;
        uint32_t end;  // where a direct read leaves the stream, from the record
    };
    std::vector<Case> cases = {
        // Packed layout.
        {"a short text ends at its zero byte",
         0,
         {{1, 5}, S},
         Cat({{0, 0}, B("AB"), {0}, B("nx"), {0}}),
         {TextLine("AB"), TextLine("nx")},
         8},
        {"a text that fills its width drops the next byte",
         0,
         {{1, 3}, S},
         Cat({{0, 0}, B("XYZ"), B("D"), B("nx"), {0}}),
         {TextLine("XYZ"), TextLine("nx")},
         9},
        {"a tilde is a space",
         0,
         {{1, 5}, S},
         Cat({{0, 0}, {0x41, 0x7E, 0x42, 0}, B("nx"), {0}}),
         {TextLine("A B"), TextLine("nx")},
         9},
        {"tildes wherever they stand; the dropped one stays dropped",
         0,
         {{2, 3}, S},
         Cat({{0, 0}, B("~A~"), B("~"), B("nx"), {0}}),
         {TextLine(" A "), TextLine("nx")},
         9},
        {"0xFF is a character",
         0,
         {{2, 3}, S},
         Cat({{0, 0}, {0xFF, 'a', 0}, B("nx"), {0}}),
         {TextLine("\xff"
                   "a"),
          TextLine("nx")},
         8},
        {"width 2000: 1024 characters, then one byte dropped",
         0,
         {{1, 2000}, S},
         Cat({{0, 0}, B(q1024), B("D"), B("nx"), {0}}),
         {TextLine(q1024), TextLine("nx")},
         1030},
        {"an 8-byte field of width 4 takes 8 bytes",
         0,
         {{3, 4}, S},
         Cat({{0, 0}, kEight, B("nx"), {0}}),
         {EightLine(kEight), TextLine("nx")},
         13},
        {"an 8-byte field of width 0 takes 8 bytes",
         0,
         {{5, 0}, S},
         Cat({{0, 0}, kEight, B("nx"), {0}}),
         {EightLine(kEight), TextLine("nx")},
         13},
        {"a missing 8-byte value of width 4 drops 4 bytes",
         0,
         {{3, 4}, S},
         Cat({{9, 0}, Repeat(4, 0xEE), B("nx"), {0}}),
         {NullLine(), TextLine("nx")},
         9},
        {"a missing 8-byte value of width 0 drops nothing",
         0,
         {{4, 0}, S},
         Cat({{9, 0}, B("nx"), {0}}),
         {NullLine(), TextLine("nx")},
         5},
        {"a missing 8-byte value of width -5 drops nothing",
         0,
         {{6, -5}, S},
         Cat({{3, 0}, B("nx"), {0}}),
         {NullLine(), TextLine("nx")},
         5},
        {"a text of width 0 is empty and drops nothing",
         0,
         {{1, 0}, S},
         Cat({{0, 0}, B("nx"), {0}}),
         {TextLine(""), TextLine("nx")},
         5},
        {"a text of width -1 is empty and drops nothing",
         0,
         {{2, -1}, S},
         Cat({{0, 0}, B("nx"), {0}}),
         {TextLine(""), TextLine("nx")},
         5},
        {"a text of width -32768 is empty and drops nothing",
         0,
         {{1, -32768}, S},
         Cat({{0, 0}, B("nx"), {0}}),
         {TextLine(""), TextLine("nx")},
         5},
        {"types 0 and 7 take no bytes and report nothing",
         0,
         {{0, 3}, S, {7, 2}, {3, 8}},
         Cat({{0, 0, 0, 0}, B("nx"), {0}, kEight}),
         {TextLine("nx"), EightLine(kEight)},
         15},
        // Fixed layout.
        {"fixed: a short text",
         1,
         {{1, 5}, S},
         Cat({{0, 0}, B("AB"), {0}, B("??"), B("nx"), {0}, B("?")}),
         {TextLine("AB"), TextLine("nx")},
         11},
        {"fixed: a text that fills its width drops nothing",
         1,
         {{1, 3}, S},
         Cat({{0, 0}, B("XYZ"), B("nx"), {0}, B("?")}),
         {TextLine("XYZ"), TextLine("nx")},
         9},
        {"fixed: width 2000, the next field 2000 bytes on",
         1,
         {{1, 2000}, S},
         Cat({{0, 0}, Repeat(1500, 'q'), Repeat(500, '?'), B("nx"), {0}, B("?")}),
         {TextLine(q1024), TextLine("nx")},
         2006},
        {"fixed: an 8-byte field of width 4 reads on into the next area",
         1,
         {{3, 4}, S},
         Cat({{0, 0}, {1, 2, 3, 4}, B("nx"), {0}, B("?")}),
         {EightLine({1, 2, 3, 4, 'n', 'x', 0, '?'}), TextLine("nx")},
         10},
        {"fixed: a missing 8-byte value of width 4",
         1,
         {{3, 4}, S},
         Cat({{9, 0}, Repeat(4, 0xEE), B("nx"), {0}, B("?")}),
         {NullLine(), TextLine("nx")},
         10},
        {"fixed: a missing 8-byte value of width 0",
         1,
         {{3, 0}, S},
         Cat({{9, 0}, B("nx"), {0}, B("?")}),
         {NullLine(), TextLine("nx")},
         6},
        {"fixed: a missing text skips its area",
         1,
         {{1, 5}, S},
         Cat({{9, 0}, Repeat(5, 0xEE), B("nx"), {0}, B("?")}),
         {NullLine(), TextLine("nx")},
         11},
        {"fixed: a text of width 0",
         1,
         {{1, 0}, S},
         Cat({{0, 0}, B("nx"), {0}, B("?")}),
         {TextLine(""), TextLine("nx")},
         6},
        {"fixed: a negative width takes the end back",
         1,
         {S, {2, -1}},
         Cat({{0, 0}, B("nx"), {0}, B("?")}),
         {TextLine("nx"), TextLine("")},
         5},
        {"fixed: types 0 and 7 keep their areas",
         0x80,
         {{0, 3}, S, {7, 2}, {3, 8}},
         Cat({{0, 0, 0, 0}, B("???"), B("nx"), {0}, B("?"), B("??"), kEight}),
         {TextLine("nx"), EightLine(kEight)},
         21},
    };
    for (int16_t width : {1, 5, 2000, 0, -1}) {
        cases.push_back({Numbered("a missing text that drops one byte, width ", width),
                         0,
                         {{1, width}, S},
                         Cat({{9, 0}, B("D"), B("nx"), {0}}),
                         {NullLine(), TextLine("nx")},
                         6});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseBuilder builder = WithFields(c.fields, c.layout);
        builder.AddRawRecord(c.body);
        const uint32_t at = builder.RecordPositions()[0];

        Document direct(builder);
        direct.Prepare();
        EXPECT_EQ(direct.ReadRecord(at), 0);
        EXPECT_EQ(direct.Take(), Cat({c.values, {BreakLine(at)}}));
        EXPECT_EQ(direct.position().valuesPos, at + c.fields.size());
        EXPECT_EQ(direct.Tell(), at + c.end);

        Document loop(builder);
        loop.Prepare();
        EXPECT_EQ(loop.Read(), 1);
        EXPECT_EQ(loop.Take(), Cat({c.values, {BreakLine(at), kEndLine}}));
    }
}

// In the fixed layout the seek to the next area places the stream after a
// text that fills its width; no byte after it is read.  Seen at the end of
// the data: a byte read there would cost a host read that yields nothing.
TEST(Record, InTheFixedLayoutNoByteIsReadAfterAFilledText) {
    for (uint8_t layout : {0, 1}) {
        SCOPED_TRACE(int{layout});
        DatabaseBuilder builder = WithFields({{1, 3}}, layout);
        builder.AddRawRecord(Cat({{0}, B("XYZ")}));
        const uint32_t at = builder.RecordPositions()[0];
        Document doc(builder);
        doc.Prepare();
        doc.io.ClearLog();
        doc.ReadRecord(at);
        EXPECT_EQ(doc.Take(), (Lines{TextLine("XYZ"), BreakLine(at)}));
        EXPECT_EQ(doc.io.CountOf(testing::HostIoCall::Op::Read), layout == 0 ? 1 : 0);
    }
}

TEST(Record, WithoutFieldsOnlyTheRecordBreakIsSent) {
    for (uint16_t count : {uint16_t{0}, uint16_t{0x8000}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(count);
        DatabaseBuilder builder = WithFields({{1, 4}, {3, 8}}, 0);
        builder.SetFieldCount(count);
        builder.AddRecord({Cell::Text("ab"), Cell::Number(1)}).AddRecord({Cell::Text("cd"), Cell::Missing()});
        const std::vector<uint32_t> at = builder.RecordPositions();
        Document doc(builder);
        doc.Prepare();
        std::vector<uint32_t> valuesPos;
        doc.host.onRecordBreak = [&](int, uint32_t) {
            valuesPos.push_back(doc.position().valuesPos);
            return uint16_t{0};
        };
        EXPECT_EQ(doc.Read(), 1);
        EXPECT_EQ(doc.Take(), (Lines{BreakLine(at[0]), BreakLine(at[1]), kEndLine}));
        EXPECT_EQ(valuesPos, at);
    }
}

DatabaseBuilder ThreeRecords() {
    DatabaseBuilder builder = WithFields({{1, 6}, {4, 8}}, 0);
    builder.AddSkipBlock(0x80, 3);
    builder.AddRecord({Cell::Text("zero"), Cell::Eight({0, 0, 0, 0, 0, 0, 0, 0})});
    builder.AddSkipBlock(0x40, 0).AddSkipBlock(0x80, 7, 0x05);
    builder.AddRecord({Cell::Missing(), Cell::Eight({1, 1, 1, 1, 1, 1, 1, 1})});
    builder.AddRecord({Cell::Text("two"), Cell::Missing(3)});
    builder.AddSkipBlock(0x40, 2);
    return builder;
}

const std::vector<Lines> kThreeRecordValues = {
    {TextLine("zero"), EightLine({0, 0, 0, 0, 0, 0, 0, 0})},
    {NullLine(), EightLine({1, 1, 1, 1, 1, 1, 1, 1})},
    {TextLine("two"), NullLine()},
};

TEST(Record, DirectReadsLeaveTheChainAlone) {
    const DatabaseBuilder builder = ThreeRecords();
    const std::vector<uint32_t> at = builder.RecordPositions();
    Document doc(builder);
    doc.Prepare();
    const ReadPosition opened = doc.position();

    // The same record twice in a row, then another: each read reports all
    // its fields.
    for (int record : {2, 2, 0, 1}) {
        SCOPED_TRACE(record);
        const uint16_t index = doc.position().recordIndex;
        EXPECT_EQ(doc.ReadRecord(at[record]), 0);
        EXPECT_EQ(doc.Take(), Cat({kThreeRecordValues[record], {BreakLine(at[record])}}));
        EXPECT_EQ(doc.position().recordIndex, index + 1);
        EXPECT_EQ(doc.position().recordPos, opened.recordPos);
        EXPECT_EQ(doc.position().nextBlockPos, opened.nextBlockPos);
        EXPECT_EQ(doc.position().blockStart, opened.blockStart);
    }
}

TEST(Record, InTheReadLoopTheBreakNamesTheRecordReadAndRecordPosTheNext) {
    const DatabaseBuilder builder = ThreeRecords();
    const writer::BuiltFile file = builder.Assemble();
    const std::vector<uint32_t>& at = file.recordPositions;
    // Items: skip, record 0, skip, skip, record 1, record 2, skip.
    const std::vector<uint32_t>& item = file.itemOffsets;
    const uint32_t size = static_cast<uint32_t>(file.bytes.size());

    struct AtBreak {
        uint32_t position;
        ReadPosition state;
        uint32_t tell;
        uint32_t inReadLoop;
    };
    std::vector<AtBreak> seen;
    Document doc(builder);
    doc.Prepare();
    doc.host.onRecordBreak = [&](int, uint32_t position) {
        seen.push_back({position, doc.position(), doc.Tell(), doc.proc->inReadLoop});
        return uint16_t{0};
    };
    EXPECT_EQ(doc.Read(), 1);
    EXPECT_EQ(doc.Take(), Cat({kThreeRecordValues[0],
                               {BreakLine(at[0])},
                               kThreeRecordValues[1],
                               {BreakLine(at[1])},
                               kThreeRecordValues[2],
                               {BreakLine(at[2]), kEndLine}}));

    ASSERT_EQ(seen.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(seen[k].position, at[k]);
        EXPECT_EQ(seen[k].state.recordIndex, k + 1);
        EXPECT_EQ(seen[k].tell, static_cast<uint32_t>(seen[k].state.recordPos));
        EXPECT_EQ(seen[k].inReadLoop, 1u);
    }
    EXPECT_EQ(seen[0].state.recordPos, static_cast<int32_t>(at[1]));
    EXPECT_EQ(seen[0].state.nextBlockPos, item[5]);  // the block after record 1's
    EXPECT_EQ(seen[1].state.recordPos, static_cast<int32_t>(at[2]));
    EXPECT_EQ(seen[1].state.nextBlockPos, item[6]);
    // After the last record the walk passes the last block and finds the end.
    EXPECT_GE(static_cast<uint32_t>(seen[2].state.recordPos), size);
    EXPECT_GE(seen[2].state.nextBlockPos, size);
}

TEST(Record, TheBreakResultIsReturnedAndStored) {
    const DatabaseBuilder builder = ThreeRecords();
    const std::vector<uint32_t> at = builder.RecordPositions();
    for (uint16_t result : {uint16_t{7}, uint16_t{0x8001}, uint16_t{0x100}}) {
        SCOPED_TRACE(result);
        Document doc(builder);
        doc.Prepare();
        doc.host.onRecordBreak = [&](int, uint32_t) { return result; };
        EXPECT_EQ(doc.ReadRecord(at[1]), static_cast<int16_t>(result));
        EXPECT_EQ(doc.proc->stopRequested, result);

        // The read loop, from where the direct read left the chain, stops
        // after the first record with the same result.
        doc.Seek(static_cast<uint32_t>(doc.position().recordPos));
        EXPECT_EQ(doc.Read(), 0);
        EXPECT_EQ(doc.proc->stopRequested, result);
        EXPECT_EQ(doc.Take(),
                  Cat({kThreeRecordValues[1], {BreakLine(at[1])}, kThreeRecordValues[0], {BreakLine(at[0])}}));
    }
}

class SmallBuffer : public ::testing::Test {
  protected:
    void TearDown() override { UTClearGlobalOption(SDB_OPTION_BUFFER_KB); }
};

// Values are taken from the buffer in one step when they lie inside it and
// byte by byte when it ends among them: a record placed so that the end of a
// 1 KB buffer falls at each of its bytes in turn reads the same every time.
TEST_F(SmallBuffer, ValuesReadTheSameWhereverTheBufferEnds) {
    UTSetBufferSizeKb(1);
    const Lines values = {TextLine("he llo"),
                          TextLine("ABCDE"),
                          EightLine(kEight),
                          NullLine(),
                          TextLine(""),
                          NullLine(),
                          TextLine(std::string(40, 'w')),
                          EightLine(Repeat(8, 0x5A)),
                          TextLine("12345678")};
    for (uint8_t layout : {0, 1}) {
        // The first buffer holds 0x810 to 0xC10; the record block follows a
        // passed-over block of `lead` bytes, so that its data begins at
        // 0x838 + 9 * 28 + 8 + lead = 2364 + lead.
        for (int lead = 560; lead <= 740; ++lead) {
            SCOPED_TRACE(::testing::Message() << "layout " << int{layout} << ", record at " << 2364 + lead);
            DatabaseBuilder builder =
                WithFields({{1, 10}, {2, 5}, {3, 8}, {4, 6}, {1, 1}, {1, 3}, {2, 2000}, {5, 8}, {1, 8}}, layout);
            builder.AddSkipBlock(0x80, static_cast<size_t>(lead), 0x33);
            builder.AddRecord({Cell::Text("he~llo"), Cell::Text("ABCDE").WithFill('D'),
                               Cell::Eight({1, 2, 3, 4, 5, 6, 7, 8}), Cell::Missing(3).WithFill(0x44), Cell::Text(""),
                               Cell::Missing(9).WithFill('m'), Cell::Text(std::string(40, 'w')),
                               Cell::Eight({0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}),
                               Cell::Text("12345678").WithFill('9')});
            const uint32_t at = builder.RecordPositions()[0];
            ASSERT_EQ(at, 2364u + lead);

            Document loop(builder);
            loop.Prepare();
            EXPECT_EQ(loop.Read(), 1);
            EXPECT_EQ(loop.Take(), Cat({values, {BreakLine(at), kEndLine}}));

            Document direct(builder);
            direct.Prepare();
            direct.ReadRecord(at);
            EXPECT_EQ(direct.Take(), Cat({values, {BreakLine(at)}}));
        }
    }
}

// A record whose bytes all lie in the buffer is read straight from it, one
// that the buffer's end cuts byte by byte: a small record placed so that it
// lies well inside the first 1 KB buffer, ends right at its end, and runs
// over it at each of its bytes in turn gives the same values, and the stream
// stands at the same place, relative to the record, at every value routine
// call and after the record.
TEST_F(SmallBuffer, RecordsInsideTheBufferAndAcrossItsEndReadTheSame) {
    UTSetBufferSizeKb(1);
    const std::vector<Field> fields = {{1, 10}, {3, 8}, {2, 6}, {4, 4}, {1, 3}, {0, 2}, {5, 8}, {6, 8}, {1, 1}};
    const std::vector<Cell> cells = {Cell::Text("ab~c"),   Cell::Eight({1, 2, 3, 4, 5, 6, 7, 8}),
                                     Cell::Text("xyzxyz"), Cell::Eight({9, 9, 9, 9, 8, 8, 8, 8}),
                                     Cell::Missing(3),     Cell::Missing(0),
                                     Cell::Missing(9),     Cell::Eight({7, 7, 7, 7, 7, 7, 7, 7}),
                                     Cell::Text("")};
    struct Layout {
        uint8_t byte;
        // The 8-byte value of width 4: in the fixed layout its last 4 bytes
        // are the next areas' (a missing text and a field of type 0, filled
        // with zero bytes by the writer).
        Bytes widthFour;
        // Where the stream stands at each value, from the record: after the
        // value's own bytes; in the fixed layout those are read from the
        // start of each value area (9 flag bytes, then areas at 0, 10, 18,
        // 24, 28, 31, 33, 41 and 49).  Then where a direct read leaves it.
        std::vector<uint32_t> atValues;
        uint32_t end;
    };
    const Layout layouts[] = {{0, {9, 9, 9, 9, 8, 8, 8, 8}, {14, 22, 29, 37, 38, 46, 54, 55}, 55},
                              {1, {9, 9, 9, 9, 0, 0, 0, 0}, {14, 27, 33, 41, 38, 50, 58, 59}, 59}};
    for (const Layout& layout : layouts) {
        const Lines values = {TextLine("ab c"), EightLine(kEight), TextLine("xyzxyz"),      EightLine(layout.widthFour),
                              NullLine(),       NullLine(),        EightLine(Repeat(8, 7)), TextLine("")};
        for (int lead = 400; lead <= 760; ++lead) {
            DatabaseBuilder builder = WithFields(fields, layout.byte);
            builder.AddSkipBlock(0x80, static_cast<size_t>(lead), 0x33);
            builder.AddRecord(cells);
            builder.AddSkipBlock(0x40, 3, 0x44);
            const uint32_t at = builder.RecordPositions()[0];
            SCOPED_TRACE(::testing::Message() << "layout " << int{layout.byte} << ", record at " << at);
            for (const bool direct : {false, true}) {
                SCOPED_TRACE(direct ? "direct read" : "read loop");
                Document doc(builder);
                doc.Prepare();
                std::vector<uint32_t> tells;
                doc.host.onFieldValue = [&](int) { tells.push_back(doc.Tell() - at); };
                if (direct) {
                    doc.ReadRecord(at);
                    EXPECT_EQ(doc.Take(), Cat({values, {BreakLine(at)}}));
                    EXPECT_EQ(doc.Tell(), at + layout.end);
                } else {
                    EXPECT_EQ(doc.Read(), 1);
                    EXPECT_EQ(doc.Take(), Cat({values, {BreakLine(at), kEndLine}}));
                    EXPECT_EQ(doc.Tell(), static_cast<uint32_t>(doc.position().recordPos));
                }
                EXPECT_EQ(tells, layout.atValues);
            }
        }
    }
}

// An output routine may move the stream while a record is read: the rest of
// the record is then read from where the stream stands, as byte by byte,
// whether the seek stays in the buffer or leaves it.  In the fixed layout the
// seek to the next value area puts the stream back.
TEST(Record, ARoutineThatMovesTheStreamHasTheRestReadFromWhereItStands) {
    const std::vector<Field> fields = {{1, 6}, {3, 8}, {1, 6}};
    const Bytes n0(8, 0x10);
    const Bytes n1(8, 0x11);
    for (uint8_t layout : {0, 1}) {
        for (const size_t gap : {size_t{4}, size_t{3000}}) {  // the second record in the buffer or past it
            SCOPED_TRACE(::testing::Message() << "layout " << int{layout} << ", a gap of " << gap);
            DatabaseBuilder builder = WithFields(fields, layout);
            builder.AddRecord(
                {Cell::Text("aa"), Cell::Eight({0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10}), Cell::Text("uu")});
            builder.AddSkipBlock(0x80, gap, 0x55);
            builder.AddRecord(
                {Cell::Text("bb"), Cell::Eight({0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}), Cell::Text("vv")});
            const std::vector<uint32_t> at = builder.RecordPositions();
            // Where the second record's 8-byte value begins.
            const uint32_t target = at[1] + 3 + (layout == 0 ? 3 : 6);
            Document doc(builder);
            doc.Prepare();
            int calls = 0;
            doc.host.onFieldValue = [&](int valueNumber) {
                if (++calls == 1 && valueNumber == 1) doc.Seek(target);
            };
            EXPECT_EQ(doc.Read(), 1);
            const Lines moved = layout == 0 ? Lines{TextLine("aa"), EightLine(n1), TextLine("vv")}
                                            : Lines{TextLine("aa"), EightLine(n0), TextLine("uu")};
            EXPECT_EQ(
                doc.Take(),
                Cat({moved,
                     {BreakLine(at[0]), TextLine("bb"), EightLine(n1), TextLine("vv"), BreakLine(at[1]), kEndLine}}));
        }
    }
}

}  // namespace
}  // namespace sdb::testing
