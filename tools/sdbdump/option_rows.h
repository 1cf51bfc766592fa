// sdbdump's options, one row each: the name, what --help shows of it, how its
// value is taken, and the options that do not go with it.  The help
// (help.cpp), the parser and the rules of what goes with what (arguments.cpp)
// all read the rows; the formats' own say is in their rows (formats.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sdb::tools::dump {

struct Options;

// An option without a value sets what it stands for.
using SetFlag = void (*)(Options* options);
// One with a value takes it, or refuses it with the message of the usage error.
using TakeValue = std::optional<std::string> (*)(const std::string& value, Options* options);

// The order in which the rules of what goes with what are asked: first what
// the format chosen refuses, then what --check refuses, then what only other
// formats take, then what each option below refuses.
enum RuleOrder : uint8_t {
    kRuleOrderOfFormat,
    kRuleOrderOfCheck,
    kRuleOrderOfOtherFormats,
    kRuleOrderOfTypedHeader,
    kRuleOrderOfSchema,
    kRuleOrderOfTrace,
    kRuleOrderOfRaw,
    kLastRuleOrder = kRuleOrderOfRaw,
};

struct OptionRow {
    enum Section : uint8_t {
        kWhatToShow,
        kRecords,
        kFormatSection,  // the help section of the format it goes with, shown where the build has that format
        kReading,
    };

    const char* name;      // "--limit"
    const char* argument;  // after the name in --help ("N"); nullptr for none
    Section section;
    const char* help = nullptr;  // its lines in --help, split by '\n' and not indented
    SetFlag set = nullptr;       // an option without a value, or
    TakeValue take = nullptr;    // one with a value
    // For the message of a missing value: "--limit needs a value: HINT".
    const char* valueHint = nullptr;
    // The options, split by spaces, that do not go with this one once it is
    // given, and where it stands in the order the rules are asked in
    // (RuleOrder): of the rules an option breaks the first is told.
    const char* refuses = nullptr;
    RuleOrder ruleOrder = kRuleOrderOfFormat;
};

// Every option, in the order --help shows them within their sections.
std::span<const OptionRow> OptionRows();
const OptionRow* FindOption(std::string_view name);

}  // namespace sdb::tools::dump
