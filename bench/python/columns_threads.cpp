// The host library alone reading files into columns on threads: what
// read_many's threads could reach at most on this machine.
//
//     columns_threads THREADS REPETITIONS FILE...
//
// Each thread takes the next file, opens it, reads every record with
// SdbSessionReadColumns into arrays of its own (every column, as read_many
// takes them) and closes it.  Prints the median wall-clock seconds of the
// repetitions.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "sdb/host/session.h"

namespace {

constexpr uint32_t kMostRecords = 65535;

bool ReadFile(const std::string& path, std::vector<std::vector<int64_t>>* columns) {
    SdbSession* s = nullptr;
    char error[512] = {};
    if (SdbSessionOpen(path.c_str(), nullptr, &s, error, sizeof error) != SDB_OK) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error);
        return false;
    }
    std::vector<SdbColumnTarget> targets;
    for (uint32_t i = 0; i < SdbSessionFieldCount(s); ++i) {
        const SdbField* field = SdbSessionField(s, i);
        if (field->valueIndex < 0) continue;
        SdbColumnTarget t{};
        t.column = static_cast<uint32_t>(field->valueIndex);
        t.kind = sdb::format::IsTextType(field->type)          ? SDB_COLUMN_TEXTS
                 : sdb::format::HasCalendarValues(field->type) ? SDB_COLUMN_NANOSECONDS
                                                               : SDB_COLUMN_DOUBLES;
        if (columns->size() <= targets.size()) columns->emplace_back(kMostRecords);
        t.values = (*columns)[targets.size()].data();
        targets.push_back(t);
    }
    uint32_t read = 0;
    while (SdbSessionReadColumns(s, kMostRecords, targets.data(), static_cast<uint32_t>(targets.size()), &read) ==
               SDB_OK &&
           read > 0) {
    }
    SdbSessionClose(s);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: columns_threads THREADS REPETITIONS FILE...\n");
        return 1;
    }
    const int threads = std::max(1, std::atoi(argv[1]));
    const int repetitions = std::max(1, std::atoi(argv[2]));
    const std::vector<std::string> paths(argv + 3, argv + argc);
    std::vector<double> seconds;
    std::atomic<bool> failed{false};
    for (int r = 0; r < repetitions; ++r) {
        std::atomic<size_t> next{0};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([&] {
                std::vector<std::vector<int64_t>> columns;  // fresh for each file, as a data frame's are
                for (size_t i; (i = next++) < paths.size();) {
                    columns.clear();
                    if (!ReadFile(paths[i], &columns)) failed = true;
                }
            });
        }
        for (std::thread& t : running) t.join();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.6f\n", seconds[seconds.size() / 2]);
    return failed ? 2 : 0;
}
