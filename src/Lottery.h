#ifndef LOTTERY_H_
#define LOTTERY_H_

#include <sys/timeb.h>

#include <ctime>
#include <string>

// The library is built with the pre-C++11 std::string (CMakeLists.txt),
// which these classes hold and pass: code built with the other one would
// disagree with the library on their layout and names.
#if _GLIBCXX_USE_CXX11_ABI && !defined(TOLVK_OWN_STRING_ABI)
#error "libtolvk's services use the pre-C++11 std::string: compile with -D_GLIBCXX_USE_CXX11_ABI=0"
#endif

// Everything declared here is exported from the library; the rest of it
// is built hidden (see CMakeLists.txt).
#pragma GCC visibility push(default)

// Clock record of the latest draw or timestamp.
extern struct timeb tp;

// Decimal text of `_1` immediately followed by that of `_2`.
std::string Append(int _1, int _2);

// Draws six distinct numbers from 1 to 42 on a 64-bit seed state that is
// taken from the clock on the first draw and kept for the life of the
// process.  Shares the C library generator with every other user of rand:
// one call at a time.
class Lottery {
public:
    static std::string generateLottery();
    static std::string timestamp();

private:
    static time_t seconds;
};

#pragma GCC visibility pop

#endif
