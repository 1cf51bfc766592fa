// sdbdump's rows of formats and options against the program: every format a
// row names is there (or said to be left out), --help shows every row, and
// each rule a row states is the one the program tells.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "format_names.h"
#include "formats.h"
#include "option_rows.h"
#include "support/tool_process.h"

namespace {

using sdb::testing::RunTool;
using sdb::testing::ScratchFolder;
using sdb::testing::ToolBeside;
using sdb::testing::ToolRun;
using sdb::tools::dump::FormatRow;
using sdb::tools::dump::Formats;
using sdb::tools::dump::NamesOption;
using sdb::tools::dump::OptionRow;
using sdb::tools::dump::OptionRows;

// A value each option that takes one accepts.
const std::map<std::string, std::string> kSampleValues = {
    {"--columns", "NAME"},  {"--date-format", "%Y"}, {"--time-format", "%H"},
    {"--format", "csv"},    {"--output", "out.db"},  {"--table", "t"},
    {"--delimiter", ";"},   {"--null", "-"},         {"--encoding", "latin1"},
    {"--limit", "1"},       {"--at", "1"},           {"--buffer-kb", "4"},
    {"--filter", "x"},      {"--report", "r.json"},  {"--dialect", "postgres"},
    {"--one-table", "all"},
};

// The names of a list split by spaces.
std::vector<std::string> Names(const char* list) {
    std::vector<std::string> names;
    std::string name;
    // A null list gives no names, since the test on c ends the loop before anything is read
    // through it; an empty list does the same.
    for (const char* c = list; c != nullptr && *c != '\0'; ++c) {
        if (*c == ' ') {
            // Each space closes a name, so the lists must be split by single spaces: two in a row
            // would give an empty name, which Given would then look up and report as no option.
            names.push_back(name);
            name.clear();
        } else {
            name += *c;
        }
    }
    // The last name has no space after it and is still in hand here: "a b" pushes a at the space
    // and b on this line.
    if (!name.empty()) names.push_back(name);
    return names;
}

// The help with every run of spaces and line ends as one space.
std::string Flattened(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\r';
        // Only the first of a run is kept, so "a \n   b" becomes "a b". This is what lets a row's
        // help text be found in the help however its lines were wrapped.
        if (space && !out.empty() && out.back() == ' ') continue;
        out += space ? ' ' : c;
    }
    return out;
}

// The folder and its one database are made once for the suite, and the tests share them. They only
// read the database, so none depends on another having run first.
class SdbdumpRowsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The folder has to exist before People() is called on the next line, as People() builds
        // its path through scratch_.
        scratch_ = new ScratchFolder("sdbdump_rows_test");
        sdb::testing::WriteFixture(sdb::testing::People(), People());
    }
    static void TearDownTestSuite() { delete scratch_; }

    static std::string People() { return (*scratch_ / "people.sdb").string(); }
    static ToolRun Dump(const std::vector<std::string>& args) {
        return RunTool(ToolBeside("sdbdump"), args, scratch_->path());
    }
    // The option as given on a command line: with its sample value when it takes one.
    static std::vector<std::string> Given(const std::string& name) {
        // The lookup goes through the program's own rows, so whether an option gets a value here
        // follows from the row's take, not from a second list kept in this test.
        const OptionRow* row = sdb::tools::dump::FindOption(name);
        // A gtest ASSERT can only stand in a function that returns void, so this is an EXPECT, and
        // the check for null on the next line keeps the code from reading through the pointer
        // after a failure.
        EXPECT_NE(row, nullptr) << name;
        if (row == nullptr || row->take == nullptr) return {name};
        const auto sample = kSampleValues.find(name);
        EXPECT_NE(sample, kSampleValues.end()) << name << " has no sample value here";
        // A new option that takes a value needs an entry in kSampleValues; without one the failure
        // is already recorded above and an empty value is passed.
        return {name, sample != kSampleValues.end() ? sample->second : ""};
    }
    static std::string UsageMessage(const std::string& message) {
        return "sdbdump: " + message + "\nTry 'sdbdump --help'.\n";
    }

    static ScratchFolder* scratch_;
};

ScratchFolder* SdbdumpRowsTest::scratch_ = nullptr;

TEST_F(SdbdumpRowsTest, EveryFormatOfTheRowsIsThereOrSaidToBeLeftOut) {
    std::vector<std::string> available;
    for (const FormatRow* f : Formats()) {
        if (f->available()) available.emplace_back(f->name);
        if (f->writesFile && f->available()) continue;  // its own tests: tests/sqlite
        // This run uses the joined form --format=NAME; the runs further down give the name as an
        // argument of its own, so both spellings are covered.
        const ToolRun r = Dump({"--format=" + std::string(f->name), "--limit", "1", People()});
        if (f->available()) {
            EXPECT_EQ(r.exitCode, 5) << f->name << r.err;  // People()'s NOTE of code 7
            EXPECT_NE(r.out, "") << f->name;
        } else {
            EXPECT_EQ(r.exitCode, 1) << f->name;
            // A format that is left out must be told as left out of the build, with what it lacks,
            // and not as an unknown name like xml below.
            EXPECT_EQ(r.err, UsageMessage(std::string("this sdbdump was built without ") + f->builtWithout +
                                          ": --format " + f->name + " is not in it"));
        }
    }
    // The checks below build their expected messages from this list, so an empty one ends the test
    // here.
    ASSERT_FALSE(available.empty());
    // The default is the first row's.
    EXPECT_EQ(Dump({People()}).out, Dump({"--format", Formats()[0]->name, People()}).out);
    const ToolRun unknown = Dump({"--format", "xml", People()});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, UsageMessage("unknown format 'xml': " + sdb::tools::dump::ChoiceList(available, false)));
    // Nothing follows --format, so the message has to offer the choices: the available formats, in
    // the order of their rows, those that write a file included.
    const ToolRun missing = Dump({"--format"});
    EXPECT_EQ(missing.err, UsageMessage("--format needs a value: " + sdb::tools::dump::ChoiceList(available, false)));
}

TEST_F(SdbdumpRowsTest, TheHelpShowsEveryRow) {
    const ToolRun help = Dump({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    const std::string flat = Flattened(help.out);
    for (const OptionRow& row : OptionRows()) {
        // The label starts with a line end and two spaces, so it matches an option's own entry and
        // not a mention of the option within a sentence.
        const std::string label =
            std::string("\n  ") + row.name + (row.argument ? std::string(" ") + row.argument : "");
        // An option outside the format section is expected whatever the build has. One inside it
        // is expected only when an available format with a section heading takes it.
        bool inHelp = row.section != OptionRow::kFormatSection;
        for (const FormatRow* f : Formats()) {
            inHelp = inHelp || (f->available() && f->sectionHeading != nullptr && NamesOption(f->takes, row.name));
        }
        // The space added after the label keeps an option's name from matching a longer name that
        // begins with it.
        EXPECT_EQ(help.out.find(label + " ") != std::string::npos, inHelp) << row.name;
        if (inHelp && row.help != nullptr) {
            EXPECT_NE(flat.find(Flattened(row.help)), std::string::npos) << row.name;
        }
    }
    for (const FormatRow* f : Formats()) {
        if (f->available()) {
            // The summary is not flattened as the help texts are, so a row's summary must itself
            // hold no line end and no double space to be found.
            EXPECT_NE(flat.find(f->summary), std::string::npos) << f->name;
        } else {
            EXPECT_NE(flat.find(std::string(f->name) + " is not in this build"), std::string::npos) << f->name;
        }
        if (f->sectionHeading != nullptr) {
            // The heading is looked for in the unflattened help, because it must stand on a line
            // of its own.
            EXPECT_EQ(help.out.find(std::string("\n") + f->sectionHeading + "\n") != std::string::npos, f->available())
                << f->name;
        }
    }
}

TEST_F(SdbdumpRowsTest, AnOptionSomeFormatsTakeGoesWithThemOnly) {
    for (const FormatRow* f : Formats()) {
        for (const std::string& option : Names(f->takes)) {
            std::vector<std::string> takers;
            // The takers include formats that this build lacks, as no call to available() filters
            // them: the message names every format whose row takes the option.
            for (const FormatRow* g : Formats()) {
                if (NamesOption(g->takes, option)) takers.emplace_back(g->name);
            }
            for (const std::string& other : sdb::testing::RecordFormatNames()) {
                // Only formats that do not take the option are run with it. They come from
                // RecordFormatNames, so each is in the build and needs no output file.
                if (NamesOption(sdb::tools::dump::FindFormat(other)->takes, option)) continue;
                std::vector<std::string> args = {"--format", other};
                for (const std::string& a : Given(option)) args.push_back(a);
                args.push_back(People());
                const ToolRun r = Dump(args);
                EXPECT_EQ(r.exitCode, 1) << option << " " << other;
                EXPECT_EQ(r.err, UsageMessage(option + " goes with --format " +
                                              sdb::tools::dump::ChoiceList(takers, false) + " only"))
                    << other;
            }
        }
    }
}

TEST_F(SdbdumpRowsTest, WhatAnOptionOrAFormatRefusesIsRefused) {
    size_t cases = 0;
    for (const OptionRow& mode : OptionRows()) {
        for (const std::string& refused : Names(mode.refuses)) {
            // The refused option first, as the first option given against a
            // rule is the one told; a mode that some formats take only is
            // given with one of them.
            std::vector<std::string> args = Given(refused);
            for (const FormatRow* f : Formats()) {
                // Only an available format that writes to stdout is added here; otherwise the run
                // could be refused for another reason, and the message compared below would be a
                // different one.
                if (NamesOption(f->takes, mode.name) && f->available() && !f->writesFile) {
                    args.insert(args.end(), {"--format", f->name});
                }
            }
            for (const std::string& a : Given(mode.name)) args.push_back(a);
            args.push_back(People());
            const ToolRun r = Dump(args);
            EXPECT_EQ(r.exitCode, 1) << mode.name << " " << refused;
            EXPECT_EQ(r.err, UsageMessage(refused + " does not go with " + mode.name));
            ++cases;
        }
    }
    for (const FormatRow* f : Formats()) {
        // Choosing a format that is left out is an error in itself, which would hide the refusal
        // looked for here.
        if (!f->available()) continue;
        for (const std::string& refused : Names(f->refuses)) {
            std::vector<std::string> args = Given(refused);
            args.insert(args.end(), {"--format", f->name});
            // The options the format takes are all given too, so that the refused option is the
            // one thing wrong with the command line.
            for (const std::string& taken : Names(f->takes)) {
                for (const std::string& a : Given(taken)) args.push_back(a);
            }
            args.push_back(People());
            const ToolRun r = Dump(args);
            EXPECT_EQ(r.exitCode, 1) << f->name << " " << refused;
            EXPECT_EQ(r.err, UsageMessage(refused + " does not go with --format " + f->name));
            ++cases;
        }
    }
    // Without this the test would pass without checking anything if no row refused an option.
    EXPECT_GT(cases, 0u);
}

}  // namespace
