#include "RSA.h"

#include <iomanip>
#include <sstream>

#include "BigInteger.h"

std::string RSA::encryptRSA(std::string message, Keys keys) {
    BigInteger e(keys.exponent.c_str());
    BigInteger n(keys.modulus.c_str());
    BigInteger m(message.c_str());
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
