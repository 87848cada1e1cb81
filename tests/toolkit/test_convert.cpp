// Text-to-integer conversion by the number rules the data files use.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "testing/message_of.h"
#include "toolkit/files/convert.h"

using namespace test_support;
using namespace toolkit;  // the toolkit's helpers under test

namespace {

using namespace std::string_literals;

TEST(StrToInt, ConvertsByTheNumberRules) {
    const std::pair<std::string, std::int32_t> valid[] = {
        {"0", 0},
        {"12", 12},
        {" 12", 12},
        {"   -7", -7},
        {"+7", 7},
        {"007", 7},
        {"+07", 7},
        {"  7", 7},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"+0000000000002147483647", 2147483647},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", -2147483647 - 1},
        {"$FFFFFFFF", -1},
        {"$ffffffff", -1},
        {"x1F", 31},
        {"X1f", 31},
        {"0x1F", 31},
        {"0X1f", 31},
        {" $10", 16},
        {"$000000001", 1},  // leading zeros are not significant
        {"0x00000000FFFFFFFE", -2},
        {"12\0 junk"s, 12},  // a zero byte ends the text
        {"$A\0G"s, 10},
    };
    for (const auto& [text, value] : valid) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MessageOf([&text = text, &value = value] { EXPECT_EQ(StrToInt(text), value); }), "");
    }

    // Each fails quoting its text as it stood, as far as a zero byte.
    const std::pair<std::string, std::string> invalid[] = {
        {"", ""},
        {" ", " "},
        {"12 ", "12 "},
        {"7  ", "7  "},
        {"\t12", "\t12"},  // only spaces may lead
        {"1 2", "1 2"},
        {"-", "-"},
        {"+", "+"},
        {"- 1", "- 1"},
        {"--1", "--1"},
        {"1.0", "1.0"},
        {"1e3", "1e3"},
        {"2147483648", "2147483648"},
        {"-2147483649", "-2147483649"},
        {"4294967297", "4294967297"},  // 2^32 + 1 must not wrap round to 1
        {"99999999999999999999", "99999999999999999999"},
        {"$", "$"},
        {"x", "x"},
        {"0x", "0x"},
        {"$100000000", "$100000000"},  // nine significant digits
        {"-$1", "-$1"},
        {"+$1", "+$1"},
        {"-0x1", "-0x1"},
        {"$G", "$G"},
        {"$1 ", "$1 "},
        {"00x1", "00x1"},
        {"$$1", "$$1"},
        {"12 \0 5"s, "12 "},
        {"\0"
         "5"s,
         ""},
    };
    for (const auto& [text, quoted] : invalid)
        EXPECT_EQ(MessageOf([&text = text] { StrToInt(text); }), "'" + quoted + "' is not a valid integer value")
            << text;
}

}  // namespace
