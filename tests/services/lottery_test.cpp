// Lottery helpers and the text format of draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "Lottery.h"
#include "SecurityService.h"

namespace {

TEST(AppendTest, WritesBothNumbersWithoutPaddingOrSeparator) {
    struct Case { int first, second; const char* text; };
    const Case cases[] = {
        {1764000000, 7, "17640000007"},
        {1764000000, 123, "1764000000123"},
        {1764000000, 0, "17640000000"},
        {-5, 3, "-53"},
        {2147483647, 999, "2147483647999"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, Append(c.first, c.second)) << c.first << ", " << c.second;
    }
}

TEST(TimestampTest, ClockTextThenNextRandDigitOfTheUnseededGenerator) {
    srand(4242);
    const int digit = rand() % 10;
    srand(4242);
    const std::string text = Lottery::timestamp();
    EXPECT_EQ(std::to_string(tp.time) + std::to_string(tp.millitm) + std::to_string(digit), text);
}

TEST(LotteryTest, DrawsAreSixDistinctTwoDigitNumbersJoinedByBlanks) {
    SecurityService service;
    for (int i = 0; i < 500; ++i) {
        const std::string draw = service.getLottery();
        ASSERT_EQ(17u, draw.size()) << draw;
        std::set<int> numbers;
        for (int field = 0; field < 6; ++field) {
            const std::string text = draw.substr(field * 3, 2);
            ASSERT_TRUE(isdigit(text[0]) && isdigit(text[1])) << draw;
            const int number = std::stoi(text);
            EXPECT_GE(number, 1) << draw;
            EXPECT_LE(number, 42) << draw;
            numbers.insert(number);
            if (field < 5) {
                ASSERT_EQ(' ', draw[field * 3 + 2]) << draw;
            }
        }
        EXPECT_EQ(6u, numbers.size()) << draw;
    }
}

}  // namespace
