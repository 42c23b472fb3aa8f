#ifndef RSA_H
#define RSA_H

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

// One RSA public key of the service's key table.
class Keys {
public:
    long id;
    std::string exponent;
    std::string modulus;
};

class RSA {
public:
    // Plain RSA of the decimal `message`; the key's id, as 8 digits, is
    // spliced in after the 60th digit of the decimal ciphertext.
    static std::string encryptRSA(std::string message, Keys keys);
};

#pragma GCC visibility pop

#endif
