// sdbmake stopped half-way, by a signal while it waits for more of its input
// or by a file size limit while it writes: it removes its temporary file,
// leaves an OUT.sdb that was there as it was, and says why; a signal ends it
// by that signal.  POSIX: the tool is started here with fork and exec, to
// feed it through a FIFO and to set its limit.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/tool_process.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#endif

namespace {

#ifndef _WIN32

namespace fs = std::filesystem;
using sdb::testing::ReadFile;
using sdb::testing::ScratchFolder;
using sdb::testing::ToolBeside;
using sdb::testing::WriteFile;

const char kOldBytes[] = "the old database, which must stay as it is\n";

// A record of about a kilobyte, so that the database's first writes come
// after a thousand or so of them.
const std::string kHeader = "t:text:1000\n";
const std::string kRow = std::string(1000, 'x') + "\n";

struct Started {
    pid_t pid = -1;
    int messages = -1;  // the read end of the tool's stdout and stderr
};

// sdbmake with these arguments, stdin an empty pipe, and the file size limit
// when one is given.
Started Start(const std::vector<std::string>& args, std::optional<rlim_t> fileSizeLimit) {
    int messages[2];
    int input[2];
    if (pipe2(messages, O_CLOEXEC) != 0 || pipe2(input, O_CLOEXEC) != 0)
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
    std::vector<std::string> store = {ToolBeside("sdbmake").string()};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    Started started;
    started.pid = fork();
    if (started.pid == 0) {
        const rlimit limit = {fileSizeLimit.value_or(RLIM_INFINITY), fileSizeLimit.value_or(RLIM_INFINITY)};
        if (dup2(input[0], 0) < 0 || dup2(messages[1], 1) < 0 || dup2(messages[1], 2) < 0 ||
            (fileSizeLimit && setrlimit(RLIMIT_FSIZE, &limit) != 0)) {
            _exit(127);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(messages[1]);
    close(input[0]);
    close(input[1]);
    started.messages = messages[0];
    return started;
}

// Reads what the tool writes until it has closed its end (it ended): true,
// or false when `patience` milliseconds pass without a word (-1: no limit).
bool ReadToTheEnd(int fd, int patience, std::string* messages) {
    char buffer[4096];
    while (true) {
        pollfd ready = {fd, POLLIN, 0};
        const int polled = poll(&ready, 1, patience);
        if (polled == 0) return false;
        if (polled < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n > 0) messages->append(buffer, static_cast<size_t>(n));
        if (n < 0 && errno != EINTR) return false;
    }
}

// Waits for the tool; its wait status and everything it wrote.
int Wait(const Started& started, std::string* messages) {
    ReadToTheEnd(started.messages, -1, messages);
    close(started.messages);
    int status = 0;
    while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Whether sdbmake's temporary file beside out.sdb holds data yet.
bool TemporaryHoldsData(const ScratchFolder& scratch) {
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
        std::error_code ec;
        if (entry.path().filename().string().rfind(".out.sdb.sdbmake-tmp-", 0) == 0 &&
            fs::file_size(entry.path(), ec) > 0 && !ec) {
            return true;
        }
    }
    return false;
}

// The signal comes while sdbmake waits on a FIFO for the rest of its input
// (or, on a slow machine, while it writes the last records it was given),
// with records already written to its temporary file: the file goes, an
// output that was there stays, and the tool ends by the signal itself.
TEST(SdbmakeStoppedTest, ASignalWhileTheInputComesLeavesNothing) {
    struct Case {
        int signal;
        bool outputThere;  // an out.sdb that --force would replace
    };
    const Case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}};
    // A write into a FIFO whose reader has gone fails instead of ending the test.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.outputThere ? ", over an output that is there" : ""));
        ScratchFolder scratch("sdbmake_signal");
        const fs::path fifo = scratch / "in.csv";
        const fs::path out = scratch / "out.sdb";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
        std::vector<std::string> args = {out.string(), fifo.string()};
        if (c.outputThere) {
            WriteFile(out, kOldBytes);
            args.insert(args.begin(), "--force");
        }
        const Started started = Start(args, std::nullopt);
        const int feed = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // once sdbmake opens it
        ASSERT_GE(feed, 0) << std::strerror(errno);
        bool fed = WriteAll(feed, kHeader);
        bool writing = false;
        for (int row = 0; fed && !writing && row < 60000; ++row) {
            fed = WriteAll(feed, kRow);
            if (row % 64 == 0) writing = TemporaryHoldsData(scratch);
        }
        EXPECT_TRUE(writing) << "the records never reached the temporary file";
        // Once the FIFO is empty, sdbmake soon waits for more.
        for (int n = 1, checks = 0; n > 0 && checks < 100000 && ioctl(feed, FIONREAD, &n) == 0; ++checks) {
            usleep(100);
        }
        usleep(20 * 1000);
        kill(started.pid, c.signal);
        // The tool ends while its input is still open: a read it is blocked
        // in gives way to the signal.  Should it not, the end of the input
        // after a minute lets it go on (to the file it would make).
        std::string messages;
        EXPECT_TRUE(ReadToTheEnd(started.messages, 60 * 1000, &messages)) << "still waiting for input";
        close(feed);
        const int status = Wait(started, &messages);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status) << ": " << messages;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_EQ(messages, "sdbmake: interrupted; nothing written\n");
        if (c.outputThere) {
            EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"in.csv", "out.sdb"}));
            EXPECT_EQ(ReadFile(out), kOldBytes);
        } else {
            EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"in.csv"});
        }
    }
    sigaction(SIGPIPE, &previous, nullptr);
}

// Past a file size limit the write fails, as on a full disk: sdbmake says so
// and exits 4, instead of dying of SIGXFSZ, and leaves nothing behind.
TEST(SdbmakeStoppedTest, AFileSizeLimitIsAWriteThatFails) {
    std::string csv = kHeader;
    for (int row = 0; row < 200; ++row) csv += kRow;  // about 200 KB of records
    for (const bool outputThere : {false, true}) {
        SCOPED_TRACE(outputThere ? "over an output that is there" : "a new output");
        ScratchFolder scratch("sdbmake_file_size");
        const fs::path input = scratch / "in.csv";
        const fs::path out = scratch / "out.sdb";
        WriteFile(input, csv);
        std::vector<std::string> args = {out.string(), input.string()};
        if (outputThere) {
            WriteFile(out, kOldBytes);
            args.insert(args.begin(), "--force");
        }
        std::string messages;
        const int status = Wait(Start(args, rlim_t{64 * 1024}), &messages);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 4) << messages;
        EXPECT_EQ(messages, "sdbmake: " + out.string() + ": cannot write: " + std::strerror(EFBIG) + "\n");
        if (outputThere) {
            EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"in.csv", "out.sdb"}));
            EXPECT_EQ(ReadFile(out), kOldBytes);
        } else {
            EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"in.csv"});
        }
    }
}

#else

TEST(SdbmakeStoppedTest, PosixOnly) {
    GTEST_SKIP() << "signals sent to a process and file size limits are POSIX";
}

#endif

}  // namespace
