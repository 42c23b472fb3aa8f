// The lottery draw written out step by step on the C library generator, to
// check the library's draws against: what a given 64-bit state must give.
// Used by the service tests, the target's clock tests and, through the
// libc_model helper, the Java tests.
#ifndef TOLVK_TESTS_LOTTERY_MODEL_H
#define TOLVK_TESTS_LOTTERY_MODEL_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace lottery_model {

// The state of a process's first draw: the clock's seconds and
// milliseconds written one after the other, read as one 64-bit number.
inline unsigned long long firstState(long long seconds, unsigned milliseconds) {
    return std::stoull(std::to_string(seconds) + std::to_string(milliseconds));
}

inline int reseedAndStep(unsigned long long& state, int modulus) {
    std::srand(static_cast<unsigned>(state & 0xffffffffu));
    int increment = std::rand() % modulus + 500;
    state += static_cast<unsigned long long>(increment);
    return increment;
}

// One draw; moves `state` on exactly as the library moves its own.
inline std::string draw(unsigned long long& state) {
    std::vector<int> numbers;
    for (int i = 0; i < 42; ++i) {
        reseedAndStep(state, 499999500);
        numbers.push_back(i + 1);
    }
    for (int k = 1; k < 42; ++k) {
        int j = std::rand() % (k + 1);
        int held = numbers[k];
        numbers[k] = numbers[j];
        numbers[j] = held;
    }
    std::string text;
    for (int pick = 0; pick < 6; ++pick) {
        reseedAndStep(state, 49999500);
        int r = std::rand() % static_cast<int>(numbers.size());
        char field[8];
        std::snprintf(field, sizeof field, "%02d", numbers[r]);
        text += (pick == 0 ? "" : " ") + std::string(field);
        numbers[r] = numbers.back();
        numbers.pop_back();
    }
    return text;
}

}  // namespace lottery_model

#endif
