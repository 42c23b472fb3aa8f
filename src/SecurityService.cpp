#include "SecurityService.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "DecimalText.h"
#include "Lottery.h"
#include "SystemClock.h"

namespace {

struct PublicKey {
    long id;
    const char* exponent;
    const char* modulus;
};

// The ten public keys, position = id - 1004, each a 1024-bit modulus as
// decimal text.  The build picks the table: the development keys in
// src/keys/KeyTable.inc, or a deployment's own, generated from its key
// folder (cmake/KeyTable.cmake).  The matching private keys never enter the
// library.
const PublicKey keyTable[10] = {
#include "KeyTable.inc"
};

}  // namespace

SecurityService::SecurityService() {
    for (int position = 0; position < 10; ++position) {
        pKeys[position].id = keyTable[position].id;
        pKeys[position].exponent = keyTable[position].exponent;
        pKeys[position].modulus = keyTable[position].modulus;
    }
    accountId = "CWIJ_AGL";
    accountPwd = "KTRWVH";
    posNum = "1234";
}

SecurityService::~SecurityService() {}

const char* SecurityService::keep(std::string result) {
    latestResult = std::move(result);
    return latestResult.c_str();
}

const char* SecurityService::getAccountId() { return accountId.c_str(); }

const char* SecurityService::getAccountPwd() { return accountPwd.c_str(); }

const char* SecurityService::getReturnCode() {
    const int64_t timer = system_clock::nowAsDate();
    // The caller's own record: the C library's shared one may be overwritten
    // by any other native code in the process between the call and its use.
    // localtime_r need not look at TZ again as localtime does; tzset makes
    // it, so a changed time zone counts from the next call on as before.
    struct tm now = {};
    tzset();
    if (!system_clock::localTime(timer, now)) {
        throw system_clock::DateUnavailable(
            "the C library's clock cannot give the date: its calendar cannot represent the current second");
    }

    struct tm date = {};
    date.tm_hour = 0;
    date.tm_min = 0;
    date.tm_sec = 0;
    date.tm_year = now.tm_year;
    date.tm_mon = 0;
    date.tm_mday = 1;
    // Whether daylight saving applies on 1 January is the C library's to
    // decide; a fixed flag would shift the count by an hour in some zones.
    date.tm_isdst = -1;

    // -1 is mktime's failure; no zone puts the start of a year at that
    // second.
    const int64_t startOfYear = system_clock::makeTime(date);
    if (startOfYear == -1) {
        throw system_clock::DateUnavailable(
            "the C library's clock cannot give the date: its calendar cannot represent the start of the "
            "current year");
    }
    // As difftime gives it: the difference as a double.
    long seconds = static_cast<long>(static_cast<double>(timer - startOfYear));
    int year = date.tm_year % 100 + 1;

    return keep(posNum + decimal_text::padded(year, 2) + decimal_text::padded(seconds, 8));
}

const char* SecurityService::getLottery() {
    return keep(Lottery::generateLottery());
}

const char* SecurityService::encryptData(std::string data) {
    // The key is a function of the current second alone.
    srand(static_cast<unsigned int>(system_clock::now()));
    int pkNum = rand() % 10;
    Keys key = pKeys[pkNum];
    // Handed on, not copied: the RSA step wipes the one text it then holds.
    std::string encData = RSA::encryptRSA(std::move(data), key);
    return keep(encData);
}
