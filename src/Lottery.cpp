#include "Lottery.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "DecimalText.h"
#include "SystemClock.h"

struct timeb tp;

time_t Lottery::seconds = system_clock::now();

namespace {

const int lotteryNumbers = 42;
const int picks = 6;

// ftime's record, seconds and milliseconds, read from the real-time clock.
// glibc's own ftime has no 64-bit-time variant: built with _TIME_BITS=64 on
// the 32-bit target it still writes the old 32-bit record into the 64-bit
// one, garbling the seconds and losing the milliseconds.
void readClock() {
    const system_clock::Reading now = system_clock::read();
    tp.time = static_cast<time_t>(now.seconds);
    tp.millitm = static_cast<unsigned short>(now.nanoseconds / 1000000);
    tp.timezone = 0;
    tp.dstflag = 0;
}

// The seconds and milliseconds of the clock record as one text, like
// Append but with the seconds at the full width of time_t: through an int
// they would wrap after 19 January 2038.
std::string clockText(const struct timeb& clock) {
    std::string text = decimal_text::of(clock.time);
    decimal_text::append(text, clock.millitm);
    return text;
}

// Reseeds the generator from the state, then moves the state on by one
// increment from 500 up to modulus + 499.
void advance(unsigned long long& a, int modulus) {
    srand(static_cast<unsigned int>(a));
    int increment = rand() % modulus + 500;
    a += increment;
}

// The clock text converted with 64 bits on every platform: a 32-bit long
// would saturate and start every process on the same draws.
unsigned long long firstSeed(const std::string& clockText) {
    return static_cast<unsigned long long>(std::atoll(clockText.c_str()));
}

}  // namespace

std::string Append(int _1, int _2) {
    std::string text = decimal_text::of(_1);
    decimal_text::append(text, _2);
    return text;
}

std::string Lottery::generateLottery() {
    readClock();
    std::string timezzz = clockText(tp);

    static unsigned long long a = firstSeed(timezzz);

    int numberArray[lotteryNumbers];
    for (int i = 0; i < lotteryNumbers; ++i) {
        advance(a, 499999500);
        numberArray[i] = i + 1;
    }

    for (int k = 1; k < lotteryNumbers; ++k) {
        int j = rand() % (k + 1);
        std::swap(numberArray[k], numberArray[j]);
    }

    int generatedArray[lotteryNumbers];
    std::copy(numberArray, numberArray + lotteryNumbers, generatedArray);
    int n = lotteryNumbers;

    std::string getRandNum[picks];
    for (int x = 0; x < picks; ++x) {
        advance(a, 49999500);
        int r = rand() % n;
        getRandNum[x] = decimal_text::padded(generatedArray[r], 2);
        generatedArray[r] = generatedArray[n - 1];
        --n;
    }

    std::string result = getRandNum[0];
    for (int i = 1; i < picks; ++i) {
        result += " " + getRandNum[i];
    }
    return result;
}

std::string Lottery::timestamp() {
    int r = rand() % 10;
    readClock();
    std::string text = clockText(tp);
    decimal_text::append(text, r);
    return text;
}
