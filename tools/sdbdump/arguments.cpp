#include "arguments.h"

#include <filesystem>
#include <system_error>

#include "help.h"
#include "option_rows.h"
#include "sdb/host/files.h"
#include "sdb/host/text.h"

#ifndef SDBDUMP_VERSION
// Stands in when the build defines no version of its own, so that kTool always has a string to
// hold.
#define SDBDUMP_VERSION "0"
#endif

namespace sdb::tools::dump {

namespace {

// What the common parser is to know of the options.
std::vector<OptionRule> ParserRules() {
    std::vector<OptionRule> rules;
    for (const OptionRow& row : OptionRows()) rules.push_back({row.name, row.take != nullptr, row.valueHint});
    return rules;
}

// One option into *o; the message of a usage error when its value will not do.
std::optional<std::string> Take(const Option& option, Options* o) {
    const OptionRow& row = *FindOption(option.name);  // the parser took no other
    if (row.take != nullptr) return row.take(option.value, o);
    row.set(o);
    return std::nullopt;
}

bool Given(const std::vector<Option>& given, std::string_view name) {
    for (const Option& option : given) {
        if (option.name == name) return true;
    }
    return false;
}

// When the option goes with some formats only and the one chosen is none of them.
std::optional<std::string> TakenByOtherFormats(const std::string& option, const FormatRow& chosen) {
    std::vector<std::string> takers;
    for (const FormatRow* f : Formats()) {
        if (NamesOption(f->takes, option)) takers.emplace_back(f->name);
    }
    if (takers.empty() || NamesOption(chosen.takes, option)) return std::nullopt;
    return option + " goes with --format " + ChoiceList(takers, false) + " only";
}

// The first rule of what goes with what that the option breaks, in the
// order of the rules (option_rows.h).
std::optional<std::string> BrokenRule(const std::string& option, const std::vector<Option>& given,
                                      const FormatRow& format) {
    for (int order = kRuleOrderOfFormat; order <= kLastRuleOrder; ++order) {
        if (order == kRuleOrderOfFormat && NamesOption(format.refuses, option)) {
            return option + " does not go with --format " + format.name;
        }
        if (order == kRuleOrderOfOtherFormats) {
            if (std::optional<std::string> broken = TakenByOtherFormats(option, format)) return broken;
        }
        for (const OptionRow& rule : OptionRows()) {
            if (rule.refuses != nullptr && rule.ruleOrder == order && Given(given, rule.name) &&
                NamesOption(rule.refuses, option)) {
                return option + " does not go with " + rule.name;
            }
        }
    }
    return std::nullopt;
}

// The first option given against a rule is the one told.
std::optional<std::string> CheckCombinations(const std::vector<Option>& given, const Options& o) {
    for (const Option& option : given) {
        if (std::optional<std::string> broken = BrokenRule(option.name, given, *o.formatRow)) return broken;
    }
    return std::nullopt;
}

// The FILEs as given, a name with a wildcard that names no file itself
// replaced by the files it matches, in order (where no shell expanded it,
// as on Windows, or where it was quoted); one that matches none stays, so
// that reading it says so.
std::vector<std::string> ExpandedFiles(const std::vector<std::string>& operands) {
    std::vector<std::string> files;
    for (const std::string& name : operands) {
        std::error_code error;
        std::vector<std::string> matched;
        if (sdb::host::HasWildcards(name) && !std::filesystem::exists(sdb::host::PathFromUtf8(name), error)) {
            matched = sdb::host::MatchingFiles(name);
        }
        if (matched.empty()) {
            files.push_back(name);
        } else {
            files.insert(files.end(), matched.begin(), matched.end());
        }
    }
    return files;
}

}  // namespace

const Tool kTool = {"sdbdump", SDBDUMP_VERSION, &HelpText};

std::optional<int> ParseArguments(const std::vector<std::string>& args, Options* o) {
    CommandLine line;
    if (const std::optional<int> ended = ParseCommandLine(kTool, ParserRules(), args, &line)) return ended;
    for (const Option& option : line.options) {
        if (const std::optional<std::string> refused = Take(option, o)) return UsageError(kTool, *refused);
    }
    if (const std::optional<std::string> refused = CheckCombinations(line.options, *o)) {
        return UsageError(kTool, *refused);
    }
    if (line.operands.empty()) return UsageError(kTool, o->check ? "no FILE given to check" : "no FILE given");
    o->files = ExpandedFiles(line.operands);
    if (o->files.size() > 1 && !o->check && o->formatRow->severalFilesUsage == nullptr)
        return UsageError(kTool, "one FILE at a time (--check takes several)");
    if (o->at && o->limit) return UsageError(kTool, "--at reads one record; --limit does not go with it");
    if (o->format.typedHeader) {
        for (const std::string& c : o->columns) {
            if (sdb::host::AsciiLower(c) == SDB_POSITION_COLUMN)
                return UsageError(kTool, "--typed-header names fields only; the positions column is none");
        }
    }
    if (o->formatRow->complete != nullptr) {
        if (const std::optional<std::string> refused = o->formatRow->complete(o)) return UsageError(kTool, *refused);
    }
    return std::nullopt;
}

}  // namespace sdb::tools::dump
