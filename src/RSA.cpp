#include "RSA.h"

#include <cstddef>
#include <iomanip>
#include <sstream>

#include "BigInteger.h"

namespace {

// Digits are multiplied in this many at a time: 10^9 is the largest power
// of ten below 2^31, the engine's machine-integer operand.
constexpr size_t blockDigits = 9;

// The number of decimal digits that `text` starts with.
size_t digitRun(const char* text) {
    size_t count = 0;
    while (text[count] >= '0' && text[count] <= '9') ++count;
    return count;
}

// The first `count` digits of `digits` read as one number, modulo n (n > 0):
// value = value * 10^k + the next k digits, reduced by n as soon as it
// reaches n.  No value is ever above n * 10^9, so each block costs the same
// and the whole run costs time linear in its length.
BigInteger digitsModulo(const char* digits, size_t count, const BigInteger& n) {
    BigInteger value(0);
    size_t blockLength = count % blockDigits == 0 ? blockDigits : count % blockDigits;
    for (size_t at = 0; at < count; at += blockLength, blockLength = blockDigits) {
        int scale = 1;
        int block = 0;
        for (size_t k = 0; k < blockLength; ++k) {
            scale *= 10;
            block = block * 10 + (digits[at + k] - '0');
        }
        value = BigInteger(bi_int_add(bi_int_multiply(value.get(), scale), block));
        if (value >= n) value = BigInteger(bi_mod(value.get(), n.get()));
    }
    return value;
}

// The message as the engine's text reader reads it: an optional "-", then
// the digits up to the first other character.  A run of digits longer than
// the modulus's is reduced modulo n while it is read, keeping the sign: the
// power of a number and of its residue are the same modulo n, so the
// ciphertext is the same, but the modular power then starts from a number
// of the modulus's size instead of dividing the whole message down, which
// costs time and memory growing with the square of its length.  Shorter
// messages are read as they always were.
BigInteger readMessage(const std::string& message, const BigInteger& n, size_t modulusDigits) {
    const char* text = message.c_str();
    const bool negative = *text == '-';
    const char* digits = negative ? text + 1 : text;
    const size_t count = digitRun(digits);
    if (count <= modulusDigits) return BigInteger(text);
    const BigInteger residue = digitsModulo(digits, count, n);
    return negative ? -residue : residue;
}

}  // namespace

std::string RSA::encryptRSA(std::string message, Keys keys) {
    BigInteger e(keys.exponent.c_str());
    BigInteger n(keys.modulus.c_str());
    BigInteger m = readMessage(message, n, digitRun(keys.modulus.c_str()));
    BigInteger c = m.modPow(e, n);

    std::stringstream endDataStream;
    endDataStream << c;
    std::string encryptedText = endDataStream.str();

    std::stringstream rnss;
    rnss << std::setw(8) << std::setfill('0') << keys.id;

    // A ciphertext below 60 digits (c is 0 or 1) has no tail position:
    // substr throws std::out_of_range and nothing is returned.
    return encryptedText.substr(0, 60) + rnss.str() + encryptedText.substr(60);
}
