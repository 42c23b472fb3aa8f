#ifndef SECURITYSERVICE_H_
#define SECURITYSERVICE_H_

#include <string>

#include "RSA.h"

// Everything declared here is exported from the library; the rest of it
// is built hidden (see CMakeLists.txt).
#pragma GCC visibility push(default)

// The terminal's security functions: credentials, POS number and the table
// of ten RSA public keys, all fixed at construction.  One object serves the
// whole process; it is not safe for overlapping calls (the C library
// generator, the lottery state and localtime's buffer are shared), so the
// caller runs one call at a time.
class SecurityService {
public:
    SecurityService();
    virtual ~SecurityService();

    const char* getAccountId();
    const char* getAccountPwd();
    const char* getReturnCode();
    const char* getLottery();
    const char* encryptData(std::string data);

private:
    // Read-only view of the key table for the fuzzers, which check every
    // key the service holds; defined only there.
    friend struct SecurityServiceTestAccess;

    std::string accountId;
    std::string accountPwd;
    std::string posNum;
    Keys pKeys[10];
    // Text of the latest computed result: it has to outlive the call until
    // the caller has copied it, and calls never overlap.
    std::string latestResult;

    const char* keep(std::string result);
};

#pragma GCC visibility pop

#endif
