#ifndef SYSTEMCLOCK_H_
#define SYSTEMCLOCK_H_

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

// The C library's wall clock and calendar with 64-bit seconds on every
// platform.  A 32-bit target's glibc only gained 64-bit time functions in
// 2.34; the library looks them up when it first needs the clock, and on an
// older C library falls back to its 32-bit functions, which run out on
// 19 January 2038 but are all such a system can tell.  Internal to the
// library (hidden like everything not in the public headers).
namespace system_clock {

struct Reading {
    int64_t seconds;
    long nanoseconds;
};

// The C library cannot tell today's date: its clock failed or has run out,
// or its calendar cannot represent the day.  A terminal must not send a
// made-up date, so whatever needs the date refuses with this.
class DateUnavailable : public std::runtime_error {
public:
    // Through std::string: the text constructor is not in the C++ runtime's
    // baseline version.
    explicit DateUnavailable(const char* why) : std::runtime_error(std::string(why)) {}
};

// time(NULL), for uses that take the clock only as a seed: whatever the
// clock reads, even wrapped or failed.
int64_t now();

// time(NULL) as a date.  Throws DateUnavailable when the clock reports an
// error (-1), and where only the C library's 32-bit clock is there, when it
// reads negative: it ran past 19 January 2038 and wrapped.
int64_t nowAsDate();

// The real-time clock to the nanosecond (to the microsecond on a C library
// without 64-bit time).
Reading read();

// localtime_r: the local calendar fields of `seconds`; false if the C
// library cannot represent them.
bool localTime(int64_t seconds, struct tm& fields);

// mktime: the seconds of local calendar fields, which it normalises; -1 if
// they cannot be represented.
int64_t makeTime(struct tm& fields);

}  // namespace system_clock

#endif
