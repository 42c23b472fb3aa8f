// An independent model of the lottery draw, step by step on the C library
// generator: what the library must produce from a given 64-bit seed state.
#ifndef TOLVK_TESTS_LOTTERY_MODEL_H
#define TOLVK_TESTS_LOTTERY_MODEL_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

// The state the first draw of a process starts from: the clock's seconds and
// milliseconds written one after the other, read as one 64-bit number.
inline unsigned long long lotterySeed(long long seconds, int milliseconds) {
    return std::stoull(std::to_string(seconds) + std::to_string(milliseconds));
}

// One draw; advances `state` as the library advances its own.
inline std::string modelLotteryDraw(unsigned long long& state) {
    int numbers[42];
    for (int i = 0; i < 42; ++i) {
        std::srand(static_cast<unsigned>(state));
        state += std::rand() % 499999500 + 500;
        numbers[i] = i + 1;
    }
    for (int k = 1; k < 42; ++k) std::swap(numbers[k], numbers[std::rand() % (k + 1)]);
    int available = 42;
    std::string draw;
    for (int pick = 0; pick < 6; ++pick) {
        std::srand(static_cast<unsigned>(state));
        state += std::rand() % 49999500 + 500;
        const int r = std::rand() % available;
        char field[4];
        std::snprintf(field, sizeof field, "%02d", numbers[r]);
        if (pick > 0) draw += ' ';
        draw += field;
        numbers[r] = numbers[--available];
    }
    return draw;
}

#endif
