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
    // (kRuleOrder... below): of the rules an option breaks the first is told.
    const char* refuses = nullptr;
    uint8_t ruleOrder = 0;
};

// The order in which the rules of what goes with what are asked: first what
// the format chosen refuses, then what --check refuses, then what only other
// formats take, then what each option below refuses.
inline constexpr uint8_t kRuleOrderOfFormat = 0;
inline constexpr uint8_t kRuleOrderOfCheck = 1;
inline constexpr uint8_t kRuleOrderOfOtherFormats = 2;
inline constexpr uint8_t kRuleOrderOfTypedHeader = 3;
inline constexpr uint8_t kRuleOrderOfSchema = 4;
inline constexpr uint8_t kRuleOrderOfTrace = 5;
inline constexpr uint8_t kRuleOrderOfRaw = 6;
inline constexpr uint8_t kLastRuleOrder = kRuleOrderOfRaw;

// Every option, in the order --help shows them within their sections.
std::span<const OptionRow> OptionRows();
const OptionRow* FindOption(std::string_view name);

}  // namespace sdb::tools::dump
