// Lottery helpers and the text format of draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Lottery.h"
#include "SecurityService.h"
#include "draw_format.h"

namespace {

// Each case expects the two decimal texts back to back: {1764000000, 7} gives "17640000007" rather
// than "...007", and {-5, 3} keeps the sign as "-53".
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
    // Reseeding with the same value puts the generator back where it was, so the next rand inside
    // timestamp must give the digit just computed.
    srand(4242);
    const std::string text = Lottery::timestamp();
    EXPECT_EQ(std::to_string(tp.time) + std::to_string(tp.millitm) + std::to_string(digit), text);
}

TEST(LotteryTest, DrawsAreSixDistinctTwoDigitNumbersJoinedByBlanks) {
    SecurityService service;
    // Many draws, because a repeated or out-of-range number may show up only rarely.
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ("", draw_format::problem(service.getLottery()));
    }
}

}  // namespace
