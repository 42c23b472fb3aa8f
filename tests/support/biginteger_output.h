// A BigInteger written to an output stream as its decimal text, for the
// tests.  The library itself writes no streams: a stream swallows a failed
// allocation, where the library must report it.
#ifndef TOLVK_TESTS_BIGINTEGER_OUTPUT_H
#define TOLVK_TESTS_BIGINTEGER_OUTPUT_H

#include <ostream>

#include "BigInteger.h"

inline std::ostream& operator<<(std::ostream& out, const BigInteger& value) {
    return out << value.getString();
}

#endif
