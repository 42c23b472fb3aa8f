// What the C library generator gives the Java tests, which cannot call it:
//   libc_model first-rand SECOND...           rand() % 10 after srand(SECOND)
//   libc_model lottery SECONDS MILLIS COUNT   the first COUNT draws of a
//                                             process started at that clock
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lottery_model.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "first-rand") == 0) {
        for (int i = 2; i < argc; ++i) {
            std::srand(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)));
            std::printf("%d\n", std::rand() % 10);
        }
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "lottery") == 0) {
        unsigned long long state = lottery_model::firstState(
            std::atoll(argv[2]), static_cast<unsigned>(std::atoi(argv[3])));
        for (int draws = std::atoi(argv[4]); draws > 0; --draws) {
            std::printf("%s\n", lottery_model::draw(state).c_str());
        }
        return 0;
    }
    std::fprintf(stderr, "usage: libc_model first-rand SECOND... | lottery SECONDS MILLIS COUNT\n");
    return 2;
}
