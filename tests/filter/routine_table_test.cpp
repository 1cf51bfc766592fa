// VwSetSoRtn and the routine table: which slot each routine id lands in,
// which ids are ignored, and what VwLocalUp does to the slots.  The routine
// addresses here are markers that are stored and compared, never called.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "proc_bytes.h"
#include "reader/output_routines.h"
#include "reader/reader.h"
#include "support/heap_seam.h"
#include "support/memory_host_io.h"

namespace {

using sdb::DefaultRoutine;
using sdb::kRoutineSlots;
using sdb::RoutinePtr;
using sdb::testing::BytesOf;
using sdb::testing::ChangedOutside;

// A distinct marker address per number.
void* Marker(int n) {
    // One static byte per number keeps the addresses stable for the whole run. The mask wraps, so
    // 256 would share an address with 0; the ids 1 to 123 and the numbers used beside them stay
    // below that and remain distinct.
    static char markers[256];
    return &markers[n & 0xFF];
}
// VwSetSoRtn takes a void pointer while the slots hold function pointers, so a marker needs this
// cast before it can be compared with a slot.
RoutinePtr AsRoutine(void* p) {
    return reinterpret_cast<RoutinePtr>(p);
}

// 123 ids less the two gaps at 119 and 120 leaves 121, which must equal kRoutineSlots. A change to
// the id range has to be made here as well.
bool Accepted(int id) {
    return id >= 1 && id <= 123 && id != 119 && id != 120;
}

// An instance connected to an empty host object, released at the end.
class RoutineTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The counts are cleared before the first allocation, so the live count checked in
        // TearDown covers what this test allocated.
        sdb::testing::ResetHeapCounts();
        proc_ = VwAllocProc();
        ASSERT_NE(proc_, nullptr);
        VwLocalUp(io_.io(), &stream_, proc_);
        ASSERT_NE(stream_, nullptr);
    }
    void TearDown() override {
        HostIo* back = nullptr;
        // The stream goes down while proc_ still exists, and the live count is read after both are
        // released; read any earlier, it would still include them.
        VwLocalDown(stream_, &back);
        VwFreeProc(proc_);
        EXPECT_EQ(sdb::testing::CurrentHeapCounts().live, 0);
    }
    // The slots that do not hold the DefaultRoutine, as "4 8 " and so on.
    std::string NonDefaultSlots() const {
        // An empty result means every slot holds the default. Comparing the whole text with one
        // slot number therefore proves two things at once: that slot changed, and no other did.
        std::string out;
        for (int slot = 0; slot < kRoutineSlots; ++slot)
            if (proc_->routines[slot] != &DefaultRoutine) out += std::to_string(slot) + " ";
        return out;
    }
    sdb::testing::MemoryHostIo io_;
    FilterProc* proc_ = nullptr;
    InputStream* stream_ = nullptr;
};

TEST_F(RoutineTableTest, EveryIdLandsInItsSlot) {
    // The first and last id of every run of the table, and a few inside.
    struct Pair {
        int id;
        int slot;
    };
    // The listed ids up to 30 land at id - 1, but later runs are out of id order: 113 takes slot
    // 30 and 112 takes 34, which pushes id 31 to slot 35. An expected slot therefore can't be
    // computed from its id and is written out.
    const Pair pairs[] = {
        {1, 0},     {5, 4},     {9, 8},     {13, 12},   {15, 14},   {17, 16},   {18, 17},  {20, 19},
        {30, 29},   {113, 30},  {109, 31},  {112, 34},  {31, 35},   {35, 39},   {104, 40}, {36, 41},
        {69, 74},   {122, 75},  {70, 76},   {75, 81},   {114, 82},  {76, 83},   {99, 106}, {103, 110},
        {105, 111}, {108, 114}, {115, 115}, {118, 118}, {121, 119}, {123, 120},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE("id " + std::to_string(p.id));
        VwSetSoRtn(static_cast<int16_t>(p.id), Marker(1), proc_);
        EXPECT_EQ(proc_->routines[p.slot], AsRoutine(Marker(1)));
        EXPECT_EQ(NonDefaultSlots(), std::to_string(p.slot) + " ");
        // Passing null puts the default back, so the next pair starts from a table of defaults.
        // Without it NonDefaultSlots would also list the slots of earlier pairs.
        VwSetSoRtn(static_cast<int16_t>(p.id), nullptr, proc_);
    }
}

TEST_F(RoutineTableTest, TheAcceptedIdsFillAllSlotsOneEach) {
    std::set<RoutinePtr> seen;
    int accepted = 0;
    for (int id = 1; id <= 123; ++id) {
        if (!Accepted(id)) continue;
        ++accepted;
        VwSetSoRtn(static_cast<int16_t>(id), Marker(id), proc_);
    }
    // The set merges equal pointers, so its size is the number of different routines in the table.
    for (int slot = 0; slot < kRoutineSlots; ++slot) seen.insert(proc_->routines[slot]);
    EXPECT_EQ(accepted, kRoutineSlots);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kRoutineSlots));
    // The size check alone would miss a single collision: two ids sharing a slot leave 120 markers
    // plus one default, which is still 121 different values. Requiring that no default is left
    // rules that out.
    EXPECT_EQ(seen.count(&DefaultRoutine), 0u);
}

TEST_F(RoutineTableTest, IgnoredIdsChangeNothing) {
    // Each slot gets a marker first. On a table of defaults, a stray null registration would write
    // the default over itself and go unseen.
    for (int id = 1; id <= 123; ++id) VwSetSoRtn(static_cast<int16_t>(id), Marker(id), proc_);
    const std::vector<uint8_t> before = BytesOf(*proc_);
    // These are the ids just outside the range, the gap inside it, and the extremes of int16_t.
    for (const int id : {0, -1, 119, 120, 124, 32767, -32768}) {
        SCOPED_TRACE("id " + std::to_string(id));
        // No accepted id uses marker 200, so a stray write of it differs from whatever the slot
        // held.
        VwSetSoRtn(static_cast<int16_t>(id), Marker(200), proc_);
        VwSetSoRtn(static_cast<int16_t>(id), nullptr, proc_);
        // With no allowed range the whole record is compared, so a write outside the routine table
        // shows up too.
        EXPECT_EQ(ChangedOutside(before, BytesOf(*proc_)), "");
    }
}

TEST_F(RoutineTableTest, ALaterRoutineReplacesAndNullRestoresTheDefault) {
    VwSetSoRtn(SDB_RTN_FIELD_VALUE, Marker(1), proc_);
    VwSetSoRtn(SDB_RTN_FIELD_VALUE, Marker(2), proc_);
    EXPECT_EQ(proc_->routines[8], AsRoutine(Marker(2)));
    VwSetSoRtn(SDB_RTN_BREAK, Marker(3), proc_);
    VwSetSoRtn(SDB_RTN_BREAK, nullptr, proc_);
    EXPECT_EQ(proc_->routines[4], &DefaultRoutine);
    // Only slot 8 is left, so restoring the default in slot 4 did not disturb the other
    // registration.
    EXPECT_EQ(NonDefaultSlots(), "8 ");
}

TEST_F(RoutineTableTest, LocalUpPutsTheDefaultIntoEverySlot) {
    for (int id = 1; id <= 123; ++id) VwSetSoRtn(static_cast<int16_t>(id), Marker(id), proc_);
    const std::vector<uint8_t> before = BytesOf(*proc_);
    // A second stream is used because stream_ still belongs to the fixture and is released in
    // TearDown.
    InputStream* second = nullptr;
    VwLocalUp(io_.io(), &second, proc_);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(NonDefaultSlots(), "");
    // Only the bytes of the routine table may differ; the rest of the record must come through the
    // second VwLocalUp unchanged.
    EXPECT_EQ(ChangedOutside(before, BytesOf(*proc_), {sdb::testing::kRoutines}), "");
    HostIo* back = nullptr;
    VwLocalDown(second, &back);
}

// A host that registers before VwLocalUp loses its routines.
TEST(RoutineTable, RegistrationBeforeLocalUpIsLost) {
    // This test can't use the fixture, whose SetUp has already called VwLocalUp, so it repeats the
    // fixture's set-up and release steps itself.
    sdb::testing::ResetHeapCounts();
    sdb::testing::MemoryHostIo io;
    FilterProc* proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    VwSetSoRtn(SDB_RTN_BREAK, Marker(7), proc);
    // Confirms that the registration took effect, so the default found later must come from
    // VwLocalUp.
    EXPECT_EQ(proc->routines[4], AsRoutine(Marker(7)));
    InputStream* stream = nullptr;
    VwLocalUp(io.io(), &stream, proc);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(proc->routines[4], &DefaultRoutine);
    HostIo* back = nullptr;
    VwLocalDown(stream, &back);
    VwFreeProc(proc);
    EXPECT_EQ(sdb::testing::CurrentHeapCounts().live, 0);
}

}  // namespace
