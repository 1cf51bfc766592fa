// The tools' one option parser, called directly: what it makes of each kind
// of argument.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "exit_status.h"

namespace {

using sdb::tools::CommandLine;
using sdb::tools::OptionRule;

const sdb::tools::Tool kTool = {"tooltest", "0", [] { return "usage: tooltest\n"; }};
// One option without a value and one that needs it, so the cases can give each of them the wrong
// form.
const OptionRule kRules[] = {
    {"--flag", false},
    {"--value", true, "a word"},
};

// One command line and what must come of it; options and operands count only when the parse
// succeeds.
struct ParseCase {
    std::vector<std::string> args;
    std::optional<int> status;  // nothing: parsed
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;
};

// Options are expected in order with their values, apart from the operands around them. The value
// is split off at the first equals sign, so --value=x=y gives x=y, and a bare -- turns all that
// follows into operands.
TEST(CommandLine, EveryKindOfArgument) {
    const ParseCase cases[] = {
        {{}, std::nullopt, {}, {}},
        {{"a", "b"}, std::nullopt, {}, {"a", "b"}},
        {{"--flag", "a"}, std::nullopt, {{"--flag", ""}}, {"a"}},
        {{"--value", "x", "a"}, std::nullopt, {{"--value", "x"}}, {"a"}},
        {{"--value=x=y"}, std::nullopt, {{"--value", "x=y"}}, {}},
        {{"--value="}, std::nullopt, {{"--value", ""}}, {}},
        {{"--value", "--flag"}, std::nullopt, {{"--value", "--flag"}}, {}},  // a value may begin with -
        {{"a", "--flag", "b"}, std::nullopt, {{"--flag", ""}}, {"a", "b"}},
        {{"-"}, std::nullopt, {}, {"-"}},
        {{"--", "--flag", "-x"}, std::nullopt, {}, {"--flag", "-x"}},
        {{""}, std::nullopt, {}, {""}},
        {{"--value"}, sdb::tools::kExitUsage, {}, {}},
        {{"--flag=1"}, sdb::tools::kExitUsage, {}, {}},
        {{"--bogus"}, sdb::tools::kExitUsage, {}, {}},
        {{"-x"}, sdb::tools::kExitUsage, {}, {}},
        {{"--flagx"}, sdb::tools::kExitUsage, {}, {}},
    };
    for (const ParseCase& c : cases) {
        const std::string label = ::testing::PrintToString(c.args);
        CommandLine line;
        const std::optional<int> status = sdb::tools::ParseCommandLine(kTool, kRules, c.args, &line);
        EXPECT_EQ(status, c.status) << label;
        // After a refusal the contents of line are left unchecked, which is why those cases list
        // none.
        if (status) continue;
        std::vector<std::pair<std::string, std::string>> options;
        // Copied into pairs, which can be compared with the expected list and printed when they
        // differ.
        for (const sdb::tools::Option& o : line.options) options.emplace_back(o.name, o.value);
        EXPECT_EQ(options, c.options) << label;
        EXPECT_EQ(line.operands, c.operands) << label;
    }
}

// The limit is inclusive: with a maximum of 10, 10 parses and 11 does not. The hex prefix is
// accepted only where hex is allowed, and signs, blanks and empty text are refused.
TEST(CommandLine, UnsignedNumbers) {
    const struct {
        std::string text;
        unsigned long long max;
        bool hex;
        std::optional<unsigned long long> value;
    } cases[] = {
        {"0", 10, false, 0},
        {"10", 10, false, 10},
        {"11", 10, false, std::nullopt},
        {"0x1F", 100, true, 31},
        {"0X1f", 100, true, 31},
        {"0x1F", 100, false, std::nullopt},
        {"0x", 100, true, std::nullopt},
        {"", 100, true, std::nullopt},
        {"-1", 100, false, std::nullopt},
        {"+1", 100, false, std::nullopt},
        {" 1", 100, false, std::nullopt},
        {"4294967295", 4294967295ull, false, 4294967295ull},
        {"4294967296", 4294967295ull, false, std::nullopt},
        {"99999999999999999999999", 4294967295ull, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // No case expects 7, so a parser that reports success without storing a number is caught.
        unsigned long long value = 7;
        const bool parsed = sdb::tools::ParseUnsigned(c.text, c.max, c.hex, &value);
        // Folds the result and the number into one optional, so a refused text compares equal to
        // nothing whatever value holds.
        EXPECT_EQ(parsed ? std::optional<unsigned long long>(value) : std::nullopt, c.value) << c.text;
    }
}

}  // namespace
