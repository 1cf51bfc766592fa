// What every tool that writes a file (sdbmake, sdbdump --format sqlite) does
// with what lies where its output goes: one table of cases, each run as a
// process in a folder of its own, for each tool.  What is refused is left as
// it was, byte for byte and kind for kind, and no temporary file is left
// anywhere; what is replaced keeps what it must (a link stays a link, the
// permission bits, the owner and group).  No case touches a device node: a
// FIFO, a folder and a socket made in the case's folder stand for them.  Run
// as root, the cases also run the tools as another user (nobody), for the
// permission test and the owner a user cannot give away.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exit_status.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

#ifndef SDB_TEST_SQLITE
#error "the build says whether sdbdump has --format sqlite"
#endif

namespace {

namespace fs = std::filesystem;
namespace wr = sdb::writer;
using sdb::testing::ReadFile;
using sdb::testing::RunTool;
using sdb::testing::ScratchFolder;
using sdb::testing::ToolBeside;
using sdb::testing::ToolRun;
using sdb::testing::WriteFile;
using namespace sdb::tools;  // the exit statuses

const char kOldBytes[] = "the old bytes, which must stay as they are\n";

// A tool that makes a file from one input (the publisher's maker).
struct Maker {
    const char* label;
    const char* tool;
    std::string inputName;
    std::string inputBytes;
    std::function<std::vector<std::string>(const std::string& out, const std::string& input, bool force)> args;
    // Whether bytes are what the tool makes of the input.
    std::function<bool(const std::string& bytes)> made;
};

#if SDB_TEST_SQLITE
std::string SdbInput() {
    wr::DatabaseBuilder builder;
    builder.AddField("NAME", wr::kTextType, 8).AddField("N", wr::kNumberType, 8);
    builder.AddRecord({wr::Cell::Text("one"), wr::Cell::Number(1)});
    const std::vector<uint8_t> bytes = builder.Build();
    return std::string(bytes.begin(), bytes.end());
}
#endif

std::vector<Maker> Makers(const std::string& sdbmakeOutput) {
    std::vector<Maker> makers;
    makers.push_back({"sdbmake", "sdbmake", "in.csv", "a:text:5,b:number\nabc,1\n",
                      [](const std::string& out, const std::string& input, bool force) {
                          std::vector<std::string> args;
                          if (force) args.push_back("--force");
                          args.push_back(out);
                          if (!input.empty()) args.push_back(input);
                          return args;
                      },
                      [sdbmakeOutput](const std::string& bytes) { return bytes == sdbmakeOutput; }});
#if SDB_TEST_SQLITE
    makers.push_back(
        {"sdbdump --format sqlite", "sdbdump", "in.sdb", SdbInput(),
         [](const std::string& out, const std::string& input, bool force) {
             std::vector<std::string> args = {"--format", "sqlite"};
             if (force) args.push_back("--force");
             args.insert(args.end(), {"--output", out, input});
             return args;
         },
         [](const std::string& bytes) { return bytes.rfind(std::string("SQLite format 3\0", 16), 0) == 0; }});
#endif
    return makers;
}

// What a path holds, as far as a case must leave it: its kind, where a link
// leads and what that holds, a file's bytes and permission bits (and owner).
std::string Snapshot(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return "nothing";
    if (fs::is_symlink(status)) {
        return "link to " + fs::read_symlink(path).string() + " (" +
               Snapshot(path.parent_path() / fs::read_symlink(path)) + ")";
    }
    if (fs::is_directory(status)) {
        std::string entries;
        for (const auto& entry : fs::directory_iterator(path)) {
            entries += ' ';
            entries += entry.path().filename().string();
        }
        return "folder of" + entries;
    }
    const std::string permissions = std::to_string(static_cast<unsigned>(status.permissions()));
    if (!fs::is_regular_file(status)) return "special file " + permissions;
    std::string owner;
#ifndef _WIN32
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) owner = " owner " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
#endif
    // The bytes by their size and an FNV-1a hash, to keep a failure short.
    const std::string bytes = ReadFile(path);
    uint64_t hash = 1469598103934665603ull;
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return "file of mode " + permissions + owner + ", " + std::to_string(bytes.size()) + " bytes, hash " +
           std::to_string(hash);
}

// Every name under the folder that a maker may have left behind.
std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find("-tmp-") != std::string::npos || name.find("-journal") != std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

struct Place {
    fs::path folder;
    fs::path input;  // the tool's input, made before the case's set-up
};

enum class After {
    kKept,       // every path the case names is as it was
    kMadeHere,   // the output is at the path given, a regular file
    kMadeThere,  // the output is in the file a link leads to ("real/data"), and the link stays
};

struct OutputCase {
    const char* name;
    // Makes the situation; returns the output path to give the tool, or
    // nothing when this system cannot make it (symbolic links on Windows).
    std::function<std::optional<std::string>(const Place&)> setUp;
    bool force;
    int status;
    const char* message;  // a part of stderr; "" for a run that succeeds
    After after;
    bool stdinInput = false;  // sdbmake only: the CSV comes on stdin, from the file named by stdinFrom
    std::string stdinFrom = std::string();
    std::function<void(const Place&)> check = nullptr;  // more to check once the case has run
    std::optional<unsigned> user = std::nullopt;        // POSIX, as root: the tool runs as this user
};

std::optional<std::string> Made(const fs::path& path, const std::string& bytes) {
    WriteFile(path, bytes);
    return path.string();
}

std::optional<std::string> Linked(const fs::path& link, const fs::path& leadsTo) {
    std::error_code ec;
    fs::create_symlink(leadsTo, link, ec);
    if (ec) return std::nullopt;
    return link.string();
}

// How a file no one may write is refused for this user.
const char* ReadOnlyMessage() {
#ifdef _WIN32
    return ": is read-only: left as it is";
#else
    // Root may write every file, and follows the write bits.
    return geteuid() == 0 ? ", no write permission for anyone): left as it is"
                          : ": may not be written by this user (mode ";
#endif
}

#ifndef _WIN32
constexpr unsigned kNobody = 65534;

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The old bytes as the output, of this mode, and the given user's (as group
// too) when there is one, else root's; in a folder anyone may write.
std::function<std::optional<std::string>(const Place&)> OldFileForAnotherUser(mode_t mode,
                                                                              std::optional<unsigned> owner) {
    return [mode, owner](const Place& p) -> std::optional<std::string> {
        fs::permissions(p.folder, fs::perms::all);
        WriteFile(p.folder / "out", kOldBytes);
        if (owner) chown((p.folder / "out").c_str(), *owner, *owner);
        chmod((p.folder / "out").c_str(), mode);
        return (p.folder / "out").string();
    };
}

// Checks that the output has this owner, group and mode.
std::function<void(const Place&)> OwnedAs(unsigned user, unsigned group, mode_t mode) {
    return [user, group, mode](const Place& p) {
        struct stat st {};
        ASSERT_EQ(stat((p.folder / "out").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, user);
        EXPECT_EQ(st.st_gid, group);
        EXPECT_EQ(st.st_mode & 07777, mode);
    };
}
#endif

std::vector<OutputCase> Cases() {
    std::vector<OutputCase> cases = {
        {"a new file", [](const Place& p) { return (p.folder / "out").string(); }, false, kExitOk, "",
         After::kMadeHere},
        {"a file that is there, without --force", [](const Place& p) { return Made(p.folder / "out", kOldBytes); },
         false, kExitOutputExists, ": is there already (--force replaces it)", After::kKept},
        {"a file that is there, with --force", [](const Place& p) { return Made(p.folder / "out", kOldBytes); }, true,
         kExitOk, "", After::kMadeHere},
        {"the input itself", [](const Place& p) { return p.input.string(); }, false, kExitOutput, ": is the input ",
         After::kKept},
        {"the input itself, with --force", [](const Place& p) { return p.input.string(); }, true, kExitOutput,
         "(the same file): nothing is written", After::kKept},
        {"the input by another path", [](const Place& p) { return (p.folder / "." / p.input.filename()).string(); },
         true, kExitOutput, ": is the input ", After::kKept},
        {"a hard link to the input",
         [](const Place& p) -> std::optional<std::string> {
             std::error_code ec;
             fs::create_hard_link(p.input, p.folder / "out", ec);
             if (ec) return std::nullopt;
             return (p.folder / "out").string();
         },
         true, kExitOutput, ": is the input ", After::kKept},
        {"a symbolic link to the input", [](const Place& p) { return Linked(p.folder / "out", p.input.filename()); },
         true, kExitOutput, ": is the input ", After::kKept},
        {"a symbolic link to a file, without --force",
         [](const Place& p) {
             fs::create_directory(p.folder / "real");
             WriteFile(p.folder / "real" / "data", kOldBytes);
             return Linked(p.folder / "out", fs::path("real") / "data");
         },
         false, kExitOutputExists, "is there already", After::kKept},
        {"a symbolic link to a file, with --force",
         [](const Place& p) {
             fs::create_directory(p.folder / "real");
             WriteFile(p.folder / "real" / "data", kOldBytes);
             return Linked(p.folder / "out", fs::path("real") / "data");
         },
         true, kExitOk, "", After::kMadeThere},
        {"a symbolic link to nothing", [](const Place& p) { return Linked(p.folder / "out", "nowhere"); }, true,
         kExitOutput, "is a symbolic link to nowhere, which is not there: nothing is written through it", After::kKept},
        {"a folder",
         [](const Place& p) {
             fs::create_directories(p.folder / "out" / "inside");
             return (p.folder / "out").string();
         },
         true, kExitOutput, ": is a folder, not a regular file: left as it is", After::kKept},
        {"an empty folder, without --force",
         [](const Place& p) {
             fs::create_directories(p.folder / "out");
             return (p.folder / "out").string();
         },
         false, kExitOutput, ": is a folder, not a regular file", After::kKept},
        {"a folder that is not there", [](const Place& p) { return (p.folder / "no such folder" / "out").string(); },
         true, kExitOutput, ": cannot make a file in ", After::kKept},
        {"a read-only file, with --force",
         [](const Place& p) {
             WriteFile(p.folder / "out", kOldBytes);
             fs::permissions(p.folder / "out", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             return (p.folder / "out").string();
         },
         true, kExitOutput, ReadOnlyMessage(), After::kKept},
        {"sdbmake: stdin is the output, with --force",
         [](const Place& p) { return Made(p.folder / "out", "a:text:5\nabc\n"); }, true, kExitOutput,
         ": is the input <stdin> (the same file)", After::kKept, true, "out"},
    };
#ifndef _WIN32
    const std::vector<OutputCase> posix = {
        {"a FIFO",
         [](const Place& p) -> std::optional<std::string> {
             if (mkfifo((p.folder / "out").c_str(), 0644) != 0) return std::nullopt;
             return (p.folder / "out").string();
         },
         true, kExitOutput, ": is a FIFO (a named pipe), not a regular file: left as it is", After::kKept},
        {"a FIFO, without --force",
         [](const Place& p) -> std::optional<std::string> {
             if (mkfifo((p.folder / "out").c_str(), 0644) != 0) return std::nullopt;
             return (p.folder / "out").string();
         },
         false, kExitOutput, "is a FIFO", After::kKept},
        {"a symbolic link to a FIFO",
         [](const Place& p) -> std::optional<std::string> {
             if (mkfifo((p.folder / "fifo").c_str(), 0644) != 0) return std::nullopt;
             return Linked(p.folder / "out", "fifo");
         },
         true, kExitOutput, ": links to fifo, which is a FIFO (a named pipe), not a regular file", After::kKept},
        {"a socket",
         [](const Place& p) -> std::optional<std::string> {
             const fs::path path = p.folder / "out";
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             if (path.string().size() >= sizeof address.sun_path) return std::nullopt;
             std::strcpy(address.sun_path, path.c_str());
             const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
             const bool bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             close(listener);  // the socket file stays
             if (!bound) return std::nullopt;
             return path.string();
         },
         true, kExitOutput, ": is a socket, not a regular file", After::kKept},
        {"a file of mode 0600, with --force",
         [](const Place& p) {
             WriteFile(p.folder / "out", kOldBytes);
             chmod((p.folder / "out").c_str(), 0600);
             return (p.folder / "out").string();
         },
         true, kExitOk, "", After::kMadeHere, false, "",
         [](const Place& p) { EXPECT_EQ(ModeOf(p.folder / "out"), 0600u); }},
        {"a file of mode 0751 through a link, with --force",
         [](const Place& p) {
             fs::create_directory(p.folder / "real");
             WriteFile(p.folder / "real" / "data", kOldBytes);
             chmod((p.folder / "real" / "data").c_str(), 0751);
             return Linked(p.folder / "out", fs::path("real") / "data");
         },
         true, kExitOk, "", After::kMadeThere, false, "",
         [](const Place& p) { EXPECT_EQ(ModeOf(p.folder / "real" / "data"), 0751u); }},
        {"a file with no write permission for anyone, mode 0400",
         [](const Place& p) {
             WriteFile(p.folder / "out", kOldBytes);
             chmod((p.folder / "out").c_str(), 0400);
             return (p.folder / "out").string();
         },
         true, kExitOutput, ReadOnlyMessage(), After::kKept},
    };
    cases.insert(cases.end(), posix.begin(), posix.end());
    if (geteuid() == 0) {
        // Only root can give a file to someone else, and take it back.
        cases.push_back({"a file of another owner and group, with --force",
                         [](const Place& p) -> std::optional<std::string> {
                             WriteFile(p.folder / "out", kOldBytes);
                             if (chown((p.folder / "out").c_str(), 4321, 8765) != 0) return std::nullopt;
                             chmod((p.folder / "out").c_str(), 0640);
                             return (p.folder / "out").string();
                         },
                         true, kExitOk, "", After::kMadeHere, false, "", OwnedAs(4321, 8765, 0640)});
        // What a user who is not root meets: the real permission test, and
        // an owner that cannot be given away.  The tool runs as nobody, in a
        // folder anyone may write unless the case says otherwise.
        const auto asNobody = [](OutputCase c) {
            c.user = kNobody;
            return c;
        };
        cases.push_back(asNobody(
            {"as another user: root's file of mode 0644, with --force", OldFileForAnotherUser(0644, std::nullopt), true,
             kExitOutput, ": may not be written by this user (mode 0644, owner 0): left as it is", After::kKept}));
        cases.push_back(asNobody({"as another user: the user's own file of mode 0444, with --force",
                                  OldFileForAnotherUser(0444, kNobody), true, kExitOutput,
                                  ": may not be written by this user (mode 0444", After::kKept}));
        cases.push_back(asNobody({"as another user: the user's own file of mode 0640, with --force",
                                  OldFileForAnotherUser(0640, kNobody), true, kExitOk, "", After::kMadeHere, false, "",
                                  OwnedAs(kNobody, kNobody, 0640)}));
        // Root's file that anyone may write: replaced, with its bits; its
        // owner and group cannot be kept by this user, who owns the new file.
        cases.push_back(asNobody({"as another user: root's file of mode 0666, with --force",
                                  OldFileForAnotherUser(0666, std::nullopt), true, kExitOk, "", After::kMadeHere, false,
                                  "", OwnedAs(kNobody, kNobody, 0666)}));
        // A folder anyone may write but where only a file's owner may replace
        // it (the sticky bit): the rename is refused, and the message names
        // both files.
        cases.push_back(asNobody({"as another user: root's file of mode 0666 in a sticky folder, with --force",
                                  [](const Place& p) -> std::optional<std::string> {
                                      WriteFile(p.folder / "out", kOldBytes);
                                      chmod((p.folder / "out").c_str(), 0666);
                                      chmod(p.folder.c_str(), 01777);
                                      return (p.folder / "out").string();
                                  },
                                  true, kExitOutput, ": cannot rename /", After::kKept}));
        cases.push_back(asNobody({"as another user: a folder the user may not write",
                                  [](const Place& p) { return (p.folder / "out").string(); }, true, kExitOutput,
                                  ": cannot make a file in ", After::kKept}));
    }
#endif
    return cases;
}

// The paths a case may touch: the input, the output and what lies around them.
std::vector<fs::path> Watched(const Place& p) {
    return {p.input,           p.folder / "out",     p.folder / "real",          p.folder / "real" / "data",
            p.folder / "fifo", p.folder / "nowhere", p.folder / "no such folder"};
}

TEST(ToolOutput, EveryKindOfTargetForEveryMaker) {
    // What sdbmake makes of its input, to know a replaced file by.
    std::string sdbmakeOutput;
    {
        ScratchFolder scratch("tool_output_reference");
        WriteFile(scratch / "in.csv", Makers("").front().inputBytes);
        const ToolRun r =
            RunTool(ToolBeside("sdbmake"), {(scratch / "ref").string(), (scratch / "in.csv").string()}, scratch.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        sdbmakeOutput = ReadFile(scratch / "ref");
    }
#ifndef _WIN32
    // A tool run as another user must be one that user can reach: the build
    // may lie below a folder that only its owner may enter (a clone made in a
    // folder of mode 0700), so those runs take copies of the tools and of the
    // libraries they load beside them from a folder of the test's own.
    ScratchFolder reachableTools("tool_output_tools");
    fs::permissions(reachableTools.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
    for (const char* name :
         {"sdbmake", "sdbdump", "libsdbfilter.so", "libhargen.so", "libtomplex.so", "libsdbdump_sqlite.so",
          "libsdbdump_xlsx.so", "libsdbdump_digest.so", "libsdbhost_uchardet.so"}) {
        fs::copy_file(ToolBeside(name), reachableTools / name, fs::copy_options::overwrite_existing);
    }
#endif
    int index = 0;
    int skipped = 0;
    for (const Maker& maker : Makers(sdbmakeOutput)) {
        for (const OutputCase& c : Cases()) {
            if (c.stdinInput && std::string(maker.tool) != "sdbmake") continue;
            SCOPED_TRACE(std::string(maker.label) + ": " + c.name);
            ScratchFolder scratch("tool_output_" + std::to_string(++index));
            const Place place{scratch.path(), scratch / maker.inputName};
            WriteFile(place.input, maker.inputBytes);
            const std::optional<std::string> out = c.setUp(place);
            if (!out) {
                ++skipped;
                continue;
            }
            std::vector<std::pair<fs::path, std::string>> before;
            for (const fs::path& path : Watched(place)) before.emplace_back(path, Snapshot(path));

            const std::string input = c.stdinInput ? std::string() : place.input.string();
            sdb::testing::ToolInput how;  // stdin, and who runs the tool
            if (c.stdinInput) how.stdinFile = scratch / c.stdinFrom;
            how.user = c.user;
            fs::path tool = ToolBeside(maker.tool);
#ifndef _WIN32
            if (c.user) tool = reachableTools / maker.tool;
#endif
            const ToolRun r = RunTool(tool, maker.args(*out, input, c.force), scratch.path(), how);

            EXPECT_EQ(r.exitCode, c.status) << r.err;
            EXPECT_EQ(r.out, "");
            if (c.status == kExitOk) {
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_EQ(r.err.rfind(std::string(maker.tool) + ": ", 0), 0u) << r.err;
                EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
                EXPECT_NE(r.err.find(*out), std::string::npos) << "the message names the output: " << r.err;
            }
            EXPECT_EQ(Leftovers(scratch.path()), std::vector<std::string>{});
            // The input is never touched.
            EXPECT_EQ(Snapshot(place.input), before.front().second);
            const fs::path made = c.after == After::kMadeThere ? place.folder / "real" / "data" : fs::path(*out);
            for (const auto& [path, snapshot] : before) {
                const bool changes = c.after != After::kKept &&
                                     (path == made || path == fs::path(*out) || path == place.folder / "real");
                if (!changes) {
                    EXPECT_EQ(Snapshot(path), snapshot) << path;
                }
            }
            if (c.after != After::kKept) {
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made))) << made;
                EXPECT_TRUE(maker.made(ReadFile(made))) << made;
            }
            if (c.after == After::kMadeThere) {
                EXPECT_TRUE(fs::is_symlink(fs::symlink_status(*out)));
                if (fs::is_symlink(fs::symlink_status(*out))) {
                    EXPECT_EQ(fs::read_symlink(*out), fs::path("real") / "data");
                }
            }
            if (c.check) c.check(place);
        }
    }
    // Symbolic links may be missing on Windows; nowhere else may a case be left out.
    RecordProperty("cases_left_out", skipped);
#ifndef _WIN32
    EXPECT_EQ(skipped, 0);
#endif
}

}  // namespace
