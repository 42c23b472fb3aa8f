// The draws of a process against the step-by-step model.  The seed state is
// set on the first draw of the process, so this binary holds one test only
// and nothing else draws before it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Lottery.h"
#include "SecurityService.h"
#include "lottery_model.h"

namespace {

TEST(LotteryModelTest, DrawsFollowTheModelFromTheFirstClockReading) {
    srand(1);
    const std::string first = Lottery::generateLottery();
    // tp still holds the clock of that first draw: the state it started from.
    unsigned long long state = lottery_model::firstState(tp.time, tp.millitm);
    EXPECT_EQ(lottery_model::draw(state), first);

    SecurityService service;
    for (int i = 0; i < 300; ++i) {
        // Other users of the generator in between change nothing: each draw
        // reseeds before its first rand.
        srand(static_cast<unsigned>(i * 7919));
        for (int k = 0; k < i % 5; ++k) rand();

        const std::string drawn = i % 2 ? service.getLottery() : Lottery::generateLottery();
        const int leftByLibrary = rand();
        const std::string expected = lottery_model::draw(state);
        EXPECT_EQ(expected, drawn) << "draw " << i + 2;
        EXPECT_EQ(rand(), leftByLibrary) << "generator state left by draw " << i + 2;
    }
}

}  // namespace
