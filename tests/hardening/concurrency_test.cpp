// Many documents read at once: sixteen threads, each with its own instance,
// stream, memory host object and file (every thread's file differs in fields,
// layout, records and passed-over blocks), all started together and each
// reading its document over and over.  Every run's output must be exactly what
// a run of the same document alone on one thread gives.  Built under
// ThreadSanitizer (SDB_TSAN) this also shows that the instances share nothing
// they write.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "hargen.h"
#include "sdb/host_abi.h"
#include "sdb/writer.h"
#include "support/memory_host_io.h"
#include "support/recording_host.h"

namespace {

using sdb::testing::MemoryHostIo;
using sdb::testing::RecordingHost;
using sdb::writer::BuiltFile;
using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

constexpr int kThreads = 16;
#ifdef _WIN32
constexpr int kRunsPerThread = 6;  // under wine every run costs far more
#else
constexpr int kRunsPerThread = 25;
#endif

struct Job {
    int index;
    BuiltFile file;
    std::vector<uint8_t> types;
    uint32_t chunk;
    int stopEvery;
};

Job MakeJob(int t) {
    DatabaseBuilder b;
    std::vector<uint8_t> types;
    const int fields = 1 + t % 6;
    for (int k = 0; k < fields; ++k) {
        const uint8_t type = static_cast<uint8_t>(1 + (t + k) % 6);
        b.AddField(std::string("F") += std::to_string(t * 10 + k), type,
                   static_cast<int16_t>(type <= 2 ? 5 + 7 * k : 8));
        types.push_back(type);
    }
    b.SetLayoutByte(t % 2 == 0 ? 0 : static_cast<uint8_t>(t));
    const int records = 40 + 13 * t;
    for (int i = 0; i < records; ++i) {
        std::vector<Cell> cells;
        for (int k = 0; k < fields; ++k) {
            if ((i + k + t) % 7 == 0) {
                cells.push_back(Cell::Missing((i % 2) != 0 ? 3 : 9));
            } else if (types[k] <= 2) {
                const size_t width = static_cast<size_t>(5 + 7 * k);
                cells.push_back(Cell::Text(
                    std::string(static_cast<size_t>(i + t) % (width + 1), static_cast<char>('a' + (t + i) % 26))));
            } else {
                cells.push_back(Cell::Number(t * 1000.0 + i + k / 8.0));
            }
        }
        b.AddRecord(cells);
        if ((i + t) % 5 == 0) b.AddSkipBlock((i % 2) != 0 ? 0x40 : 0x80, static_cast<size_t>(i % 9));
    }
    return {t, b.Assemble(), types, t % 3 == 0 ? 0u : static_cast<uint32_t>(7 + t), 3 + t % 5};
}

// "name=value" and a line end (built by appending: GCC 12 warns falsely on
// a literal + std::string at -O3).
std::string ResultLine(const char* name, int value) {
    std::string line(name);
    line += '=';
    line += std::to_string(value);
    line += '\n';
    return line;
}

// One document's whole life, and everything its routines received.
std::string ReadDocument(const Job& job) {
    MemoryHostIo io(job.file.bytes);
    io.chunk = job.chunk;
    RecordingHost host;
    host.SetFieldTypes(job.types);
    host.onRecordBreak = [&job](int n, uint32_t) -> uint16_t { return n % job.stopEvery == 0 ? 1 : 0; };
    FilterProc* proc = VwAllocProc();
    if (proc == nullptr) return "VwAllocProc failed";
    InputStream* stream = nullptr;
    VwLocalUp(io.io(), &stream, proc);
    if (stream == nullptr) {
        VwFreeProc(proc);
        return "VwLocalUp failed";
    }
    host.Register(&VwSetSoRtn, proc);
    VwSetUser(0x5000u + static_cast<uint64_t>(job.index), job.chunk, proc);
    FilterInfo info{};
    std::string out = ResultLine("open", VwStreamOpen(stream, nullptr, nullptr, &info, proc));
    out += ResultLine("section", VwStreamSection(stream, proc));
    uint8_t copy[SDB_READ_POSITION_SIZE] = {};
    uint32_t copyTell = 0;
    for (int call = 0; call < 1000; ++call) {
        const int16_t result = VwStreamRead(stream, proc);
        out += ResultLine("read", result);
        if (call == 1) {
            VwGetData(copy, proc);
            VwStreamTell(stream, &copyTell);
        }
        if (result != 0) break;
    }
    for (size_t i = 0; i < job.file.recordPositions.size(); i += 11) {
        out += ResultLine("record", VwStreamReadRecord(stream, job.file.recordPositions[i], proc));
    }
    VwSetData(copy, proc);
    VwStreamSeek(stream, &copyTell);
    while (VwStreamRead(stream, proc) == 0) {
    }
    VwStreamClose(stream, proc);
    HostIo* back = nullptr;
    VwLocalDown(stream, &back);
    VwFreeProc(proc);
    if (back != io.io()) out += "VwLocalDown gave back another host object\n";
    return out + host.Log(true);
}

TEST(Concurrency, SixteenDocumentsAtOnceReadAsAlone) {
    UTSetBufferSizeKb(1);  // small buffers: many refills and seeks outside them
    std::vector<Job> jobs;
    std::vector<std::string> alone;
    for (int t = 0; t < kThreads; ++t) {
        jobs.push_back(MakeJob(t));
        alone.push_back(ReadDocument(jobs.back()));
        ASSERT_NE(alone.back().find("OutFieldValue("), std::string::npos) << "thread " << t << " reads no values";
        ASSERT_NE(alone.back().find("OutBreak(2, 0)"), std::string::npos) << "thread " << t << " reads to no end";
    }
    for (int t = 1; t < kThreads; ++t) ASSERT_NE(alone[t], alone[t - 1]) << "the documents must differ";

    std::atomic<int> waiting{kThreads};
    std::vector<std::vector<std::string>> together(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (int run = 0; run < kRunsPerThread; ++run) together[t].push_back(ReadDocument(jobs[t]));
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        for (int run = 0; run < kRunsPerThread; ++run) {
            ASSERT_EQ(together[t][run], alone[t]) << "thread " << t << ", run " << run;
        }
    }
}

}  // namespace
