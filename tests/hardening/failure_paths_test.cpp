// Every allocation of a document's life failing in turn.  A reference run
// counts the allocations (the FilterProc, the stream object, its buffer, one
// field table per VwStreamSection); then the same life is run once for each of
// them with that one allocation refused, and once more with none refused:
//
//   FilterProc   VwAllocProc gives null and nothing is allocated;
//   stream       VwLocalUp gives a null stream, nothing of it stays allocated,
//   or buffer    every routine slot is reset all the same and no routine is called;
//   field table  that VwStreamSection reports OutAbort(0) after OutFieldInfoBegin
//                and no OutFieldInfo, and every record read until the next
//                section is its record break alone, at the same positions;
//   none         the reference output exactly;
//
// and in every case no block is left allocated once the host has freed what
// it holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "hargen.h"
#include "reader/output_routines.h"
#include "reader/reader.h"
#include "sdb/host_abi.h"
#include "sdb/writer.h"
#include "support/heap_seam.h"
#include "support/memory_host_io.h"
#include "support/recording_host.h"

namespace {

using sdb::testing::CurrentHeapCounts;
using sdb::testing::MemoryHostIo;
using sdb::testing::RecordingHost;
using sdb::writer::BuiltFile;
using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// What the host does with an open document, in order.
enum class Step { kOpen, kSection, kRead, kReadFirstRecord, kCopy, kRestore };

struct Scenario {
    const char* name;
    Bytes file;
    std::vector<uint8_t> fieldTypes;
    int bufferKb;          // option 111; below 0 left unset
    uint32_t chunk;        // short host reads
    std::set<int> stopAt;  // record breaks (counted from 1) that ask to stop
    std::vector<Step> steps;
    bool readsValues = true;  // the reference run reports field descriptions, values and records
    uint32_t firstRecord = 0;
};

struct Outcome {
    bool procNull = false;
    bool streamNull = false;
    bool slotsReset = false;
    int64_t liveWithoutStream = -1;
    Lines lines;
    int64_t allocations = 0;
    int64_t failed = 0;
    int64_t liveAtEnd = -1;
};

bool EverySlotDefault(const FilterProc* proc) {
    for (const sdb::RoutinePtr slot : proc->routines) {
        if (slot != &sdb::DefaultRoutine) return false;
    }
    return true;
}

Outcome RunLife(const Scenario& scenario, int64_t failAt) {
    sdb::testing::ResetHeapCounts();
    if (scenario.bufferKb < 0) {
        UTClearGlobalOption(SDB_OPTION_BUFFER_KB);
    } else {
        UTSetBufferSizeKb(static_cast<uint32_t>(scenario.bufferKb));
    }
    MemoryHostIo io(scenario.file);
    io.chunk = scenario.chunk;
    RecordingHost host;
    host.SetFieldTypes(scenario.fieldTypes);
    host.onRecordBreak = [&scenario](int breakNumber, uint32_t) -> uint16_t {
        return scenario.stopAt.count(breakNumber) != 0 ? 1 : 0;
    };
    Outcome out;
    auto finish = [&out]() {
        const sdb::testing::HeapCounts counts = CurrentHeapCounts();
        out.allocations = counts.allocations;
        out.failed = counts.failed;
        out.liveAtEnd = counts.live;
        sdb::testing::ResetHeapCounts();
        return out;
    };

    sdb::testing::FailAllocation(failAt);
    FilterProc* proc = VwAllocProc();
    if (proc == nullptr) {
        out.procNull = true;
        out.lines = host.Lines();
        return finish();
    }
    host.Register(&VwSetSoRtn, proc);  // lost again in VwLocalUp
    InputStream* stream = nullptr;
    VwLocalUp(io.io(), &stream, proc);
    out.slotsReset = EverySlotDefault(proc);
    if (stream == nullptr) {
        out.streamNull = true;
        out.liveWithoutStream = CurrentHeapCounts().live;
        out.lines = host.Lines();
        VwFreeProc(proc);
        return finish();
    }
    host.Register(&VwSetSoRtn, proc);
    VwSetUser(7, 9, proc);

    uint8_t copy[SDB_READ_POSITION_SIZE] = {};
    auto take = [&](const std::string& result) {
        for (const std::string& line : host.Lines()) out.lines.push_back(line);
        host.calls.clear();
        if (!result.empty()) out.lines.push_back(result);
    };
    FilterInfo info{};
    for (const Step step : scenario.steps) {
        switch (step) {
            case Step::kOpen:
                take("open=" + std::to_string(VwStreamOpen(stream, nullptr, nullptr, &info, proc)));
                break;
            case Step::kSection:
                take("section=" + std::to_string(VwStreamSection(stream, proc)));
                break;
            case Step::kRead:
                take("read=" + std::to_string(VwStreamRead(stream, proc)));
                break;
            case Step::kReadFirstRecord:
                take("record=" + std::to_string(VwStreamReadRecord(stream, scenario.firstRecord, proc)));
                break;
            case Step::kCopy:
                VwGetData(copy, proc);
                break;
            case Step::kRestore: {
                VwSetData(copy, proc);
                uint32_t position = static_cast<uint32_t>(proc->readPosition.recordPos);
                take("seek=" + std::to_string(VwStreamSeek(stream, &position)));
                break;
            }
        }
    }
    VwStreamClose(stream, proc);
    HostIo* back = nullptr;
    VwLocalDown(stream, &back);
    if (back != io.io()) out.lines.push_back("VwLocalDown gave back another host object");
    VwFreeProc(proc);
    take("");
    return finish();
}

// The reference output as it must read when the table of section `k` (from
// 1) could not be allocated.
Lines WithoutTable(const Lines& reference, int k) {
    Lines out;
    int section = 0;
    for (const std::string& line : reference) {
        if (line == "OutSectionKind(2, 0, 0)") ++section;
        const bool affected = section == k;
        if (affected && (line.rfind("OutFieldInfo(", 0) == 0 || line.rfind("OutFieldValue(", 0) == 0)) continue;
        out.push_back(line);
        if (affected && line == "OutFieldInfoBegin()") out.push_back("OutAbort(0)");
    }
    return out;
}

BuiltFile AllTypes(uint8_t layout, int records) {
    DatabaseBuilder b;
    b.AddField("Name", 1, 12).AddField("Notes", 2, 90).AddField("Amount", 3, 8).AddField("Count", 4, 6);
    b.AddField("Day", 5, 8).AddField("Hour", 6, 8).AddField("Skip", 7, 4);
    b.SetLayoutByte(layout);
    b.AddSkipBlock(0x80, 5);
    for (int i = 0; i < records; ++i) {
        b.AddRecord({i % 3 == 1 ? Cell::Missing() : Cell::Text("row~" + std::to_string(i)),
                     Cell::Text(std::string(static_cast<size_t>(i % 90), 'n')), Cell::Number(i * 1.25),
                     i % 4 == 2 ? Cell::Missing(3) : Cell::Number(-i), Cell::Date(2000, 1 + i % 12, 1 + i % 28),
                     Cell::Time(i % 24, i % 60, 0), Cell::Raw({})});
        if (i % 5 == 4) b.AddSkipBlock(0x40, 0);
    }
    return b.Assemble();
}

const std::vector<uint8_t> kAllTypes = {1, 2, 3, 4, 5, 6, 7};

std::vector<Scenario> Scenarios() {
    using S = Step;
    std::vector<Scenario> all;
    {
        const BuiltFile f = AllTypes(0, 6);
        all.push_back({"packed, default buffer", f.bytes, kAllTypes, -1, 0, {}, {S::kOpen, S::kSection, S::kRead}});
    }
    {
        const BuiltFile f = AllTypes(1, 9);
        Scenario s{"fixed, 1 KB buffer, 7-byte reads, stops, direct read, copy and restore",
                   f.bytes,
                   kAllTypes,
                   1,
                   7,
                   {2, 5},
                   {S::kOpen, S::kSection, S::kRead, S::kCopy, S::kRead, S::kReadFirstRecord, S::kRestore, S::kRead,
                    S::kRead}};
        s.firstRecord = f.recordPositions.front();
        all.push_back(s);
    }
    {
        const BuiltFile f = AllTypes(0, 5);
        all.push_back({"a second section replaces the table",
                       f.bytes,
                       kAllTypes,
                       2,
                       0,
                       {2},
                       {S::kOpen, S::kSection, S::kRead, S::kSection, S::kRead, S::kSection, S::kRead}});
    }
    {
        const BuiltFile f = AllTypes(0, 4);
        const Bytes cut = sdb::writer::Cut(f.bytes, f.recordPositions[2] + 9);
        all.push_back(
            {"a file cut inside its third record", cut, kAllTypes, -1, 0, {}, {S::kOpen, S::kSection, S::kRead}});
    }
    {
        DatabaseBuilder b;
        b.AddField("A", 1, 4).SetRecordCount(3);
        all.push_back(
            {"no data at the first block", b.Build(), {1}, -1, 0, {}, {S::kOpen, S::kSection, S::kRead}, false});
    }
    {
        DatabaseBuilder b;
        b.AddRecord({}).AddRecord({}).AddRecord({});
        all.push_back({"no fields", b.Build(), {}, -1, 0, {}, {S::kOpen, S::kSection, S::kRead}, false});
    }
    {
        const BuiltFile f = AllTypes(1, 3);
        all.push_back({"option 111 = 0: a buffer of no bytes",
                       f.bytes,
                       kAllTypes,
                       0,
                       0,
                       {},
                       {S::kOpen, S::kSection, S::kRead},
                       false});
    }
    return all;
}

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

class FailurePaths : public ::testing::TestWithParam<Scenario> {};

TEST_P(FailurePaths, EveryAllocationFailingInTurn) {
    const Scenario& scenario = GetParam();
    const Outcome reference = RunLife(scenario, 0);
    ASSERT_EQ(reference.failed, 0);
    ASSERT_EQ(reference.liveAtEnd, 0) << "the reference run leaves blocks";
    const int sections = static_cast<int>(std::count(scenario.steps.begin(), scenario.steps.end(), Step::kSection));
    ASSERT_EQ(reference.allocations, 3 + sections) << "the FilterProc, the stream, its buffer, one table per section";

    for (int64_t n = 1; n <= reference.allocations + 1; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        const Outcome out = RunLife(scenario, n);
        EXPECT_EQ(out.liveAtEnd, 0) << "blocks left allocated";
        EXPECT_EQ(out.failed, n <= reference.allocations ? 1 : 0);
        if (n == 1) {
            EXPECT_TRUE(out.procNull);
            EXPECT_EQ(out.allocations, 0);
            EXPECT_TRUE(out.lines.empty());
        } else if (n <= 3) {
            EXPECT_FALSE(out.procNull);
            EXPECT_TRUE(out.streamNull);
            EXPECT_EQ(out.liveWithoutStream, 1) << "only the FilterProc may be left before VwFreeProc";
            EXPECT_TRUE(out.slotsReset);
            EXPECT_TRUE(out.lines.empty()) << "a routine was called";
        } else if (n <= reference.allocations) {
            EXPECT_FALSE(out.streamNull);
            EXPECT_EQ(out.lines, WithoutTable(reference.lines, static_cast<int>(n - 3)));
        } else {
            EXPECT_TRUE(out.slotsReset);
            EXPECT_EQ(out.lines, reference.lines);
        }
    }
}

// The sweep proves something only where the scenario reads values at all.
TEST(FailurePathsScenarios, ReferenceRunsReportValuesAndRecords) {
    for (const Scenario& scenario : Scenarios()) {
        const Outcome reference = RunLife(scenario, 0);
        const auto count = [&reference](const std::string& prefix) {
            return std::count_if(reference.lines.begin(), reference.lines.end(),
                                 [&prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; });
        };
        SCOPED_TRACE(scenario.name);
        if (!scenario.readsValues) continue;
        EXPECT_GT(count("OutFieldValue("), 0);
        EXPECT_GT(count("OutFieldInfo("), 0);
        EXPECT_GT(count("OutBreak(5,"), 0);
    }
}

// A host whose reads fail while it opens sees a negative field count and a
// section of no fields; when it opens again with its reads working, the
// header counts three fields the table does not describe.  Records are then
// read as without a table, until a new section describes them.
TEST(FailurePathsReopen, AFieldCountLargerThanTheTableReadsRecordsWithoutValues) {
    DatabaseBuilder b;
    b.AddField("A", 3, 8).AddField("B", 4, 8).AddField("C", 1, 6);
    b.AddRecord({Cell::Number(1), Cell::Number(2), Cell::Text("one")});
    b.AddRecord({Cell::Number(3), Cell::Number(4), Cell::Text("two")});
    const BuiltFile file = b.Assemble();
    const std::string first = "OutBreak(5, " + std::to_string(file.recordPositions[0]) + ")";
    const std::string second = "OutBreak(5, " + std::to_string(file.recordPositions[1]) + ")";

    sdb::testing::ResetHeapCounts();
    UTClearGlobalOption(SDB_OPTION_BUFFER_KB);
    MemoryHostIo io(file.bytes);
    RecordingHost host;
    host.SetFieldTypes({3, 4, 1});
    FilterProc* proc = VwAllocProc();
    InputStream* stream = nullptr;
    VwLocalUp(io.io(), &stream, proc);
    ASSERT_NE(stream, nullptr);
    host.Register(&VwSetSoRtn, proc);
    FilterInfo info{};

    io.failReads = true;
    EXPECT_EQ(VwStreamOpen(stream, nullptr, nullptr, &info, proc), -3);
    EXPECT_EQ(proc->fieldCount, -257);  // 0xFFFF * 256 + 0xFFFF in 16 bits
    VwStreamSection(stream, proc);
    io.failReads = false;
    EXPECT_EQ(VwStreamOpen(stream, nullptr, nullptr, &info, proc), 0);
    EXPECT_EQ(proc->fieldCount, 3);
    host.calls.clear();
    EXPECT_EQ(VwStreamRead(stream, proc), 1);
    EXPECT_EQ(host.Lines(), (Lines{first, second, "OutBreak(2, 0)"}));
    uint32_t direct = file.recordPositions[1];
    host.calls.clear();
    VwStreamReadRecord(stream, direct, proc);
    EXPECT_EQ(host.Lines(), (Lines{second}));

    VwStreamSection(stream, proc);
    EXPECT_EQ(VwStreamOpen(stream, nullptr, nullptr, &info, proc), 0);
    host.calls.clear();
    EXPECT_EQ(VwStreamRead(stream, proc), 1);
    EXPECT_EQ(host.CountOf(SDB_RTN_FIELD_VALUE), 6);

    VwStreamClose(stream, proc);
    HostIo* back = nullptr;
    VwLocalDown(stream, &back);
    VwFreeProc(proc);
    EXPECT_EQ(CurrentHeapCounts().live, 0);
}

INSTANTIATE_TEST_SUITE_P(Lives, FailurePaths, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
