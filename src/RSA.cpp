#include "RSA.h"

#include <cstddef>
#include <stdexcept>

#include "BigInteger.h"
#include "DecimalText.h"
#include "Wipe.h"
#include "bigint_internal.h"

namespace {

// The ciphertext's digits before the key identifier.
constexpr size_t headDigits = 60;

// What substr(60) of a shorter text throws, word for word.
std::string tailOutOfRange(size_t length) {
    std::string text = "basic_string::substr: __pos (which is ";
    decimal_text::append(text, headDigits);
    text += ") > this->size() (which is ";
    decimal_text::append(text, length);
    text += ")";
    return text;
}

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

// The ciphertext's digits: the text getString gives, written four digits to
// a pass over the number instead of a division and a remainder pass per
// digit (about a tenth of an encryption on the terminal otherwise).
std::string decimalText(const BigInteger& c) {
    bigint copy = c.get();
    try {
        return bi_decimal_text(copy);
    } catch (...) {
        bi_free(copy);
        throw;
    }
}

// Leaves nothing of the message in memory once the step is over, however
// it ends (a ciphertext, a refused message, memory running out): the
// characters of the caller's text, and the engine's released records and
// scratch, where the message's value, its powers and every product and
// remainder computed on the way were.  Made before any number, so that it
// wipes after every number of the step has been released.  Wiping the pool
// once here costs about 0.1% of an encryption's instructions; wiping each
// record as it is released would cost 5%.
class MessageWipe {
public:
    // Takes the text's characters as the step's own: a text shared with
    // the caller gets its own copy here, so the caller's string is never
    // changed.
    explicit MessageWipe(std::string& message)
        : characters(message.empty() ? nullptr : &message[0]), length(message.size()) {}
    MessageWipe(const MessageWipe&) = delete;
    MessageWipe& operator=(const MessageWipe&) = delete;
    ~MessageWipe() {
        wipe_memory(characters, length);
        bi_wipe_released();
    }

private:
    char* characters;
    size_t length;
};

}  // namespace

std::string RSA::encryptRSA(std::string message, Keys keys) {
    const MessageWipe wipe(message);
    BigInteger e(keys.exponent.c_str());
    BigInteger n(keys.modulus.c_str());
    BigInteger m = readMessage(message, n, digitRun(keys.modulus.c_str()));
    BigInteger c = m.modPow(e, n);

    const std::string encryptedText = decimalText(c);
    const std::string idText = decimal_text::padded(keys.id, 8);

    // A ciphertext below 60 digits (c is 0 or 1) has no tail position:
    // that is std::out_of_range, with the text substr(60) fails with, and
    // nothing is returned.  Checked here rather than by substr, whose check
    // reports through a C++ runtime function of GCC 5 (GLIBCXX_3.4.20).
    if (encryptedText.size() < headDigits) throw std::out_of_range(tailOutOfRange(encryptedText.size()));
    std::string result(encryptedText.data(), headDigits);
    result += idText;
    result.append(encryptedText.data() + headDigits, encryptedText.size() - headDigits);
    return result;
}
