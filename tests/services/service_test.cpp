// The service object: credentials, return code, and RSA encryption of text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "BigInteger.h"
#include "RSA.h"
#include "SecurityService.h"

namespace {

TEST(SecurityServiceTest, CredentialsPointIntoTheObject) {
    SecurityService service;
    const char* id = service.getAccountId();
    EXPECT_STREQ("CWIJ_AGL", id);
    EXPECT_EQ(id, service.getAccountId());
    const char* password = service.getAccountPwd();
    EXPECT_STREQ("KTRWVH", password);
    EXPECT_EQ(password, service.getAccountPwd());
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
long long daysFromCivil(long long year, unsigned month, unsigned day) {
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

class ReturnCodeTest : public ::testing::TestWithParam<std::pair<const char*, int>> {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        hadTz = old != nullptr;
        if (hadTz) oldTz = old;
    }
    void TearDown() override {
        if (hadTz) setenv("TZ", oldTz.c_str(), 1); else unsetenv("TZ");
        tzset();
    }
    bool hadTz = false;
    std::string oldTz;
};

// The seconds field counts from local midnight of 1 January, in whatever
// offset the zone has on that day: the southern zone is on summer time then.
TEST_P(ReturnCodeTest, CountsFromLocalStartOfYear) {
    const char* zone = GetParam().first;
    const long long offsetOnFirstOfJanuary = GetParam().second;
    setenv("TZ", zone, 1);
    tzset();

    SecurityService service;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const time_t before = time(nullptr);
        const std::string code = service.getReturnCode();
        if (time(nullptr) != before) continue;  // the second turned: try again

        struct tm local;
        localtime_r(&before, &local);
        const int year = local.tm_year + 1900;
        const long long yearStart = daysFromCivil(year, 1, 1) * 86400 - offsetOnFirstOfJanuary;
        char expected[64];
        std::snprintf(expected, sizeof expected, "1234%02d%08lld", (year - 1900) % 100 + 1,
                      static_cast<long long>(before) - yearStart);
        EXPECT_EQ(expected, code) << zone;
        return;
    }
    FAIL() << "the clock kept turning";
}

INSTANTIATE_TEST_SUITE_P(Zones, ReturnCodeTest,
                         ::testing::Values(std::make_pair("UTC0", 0),
                                           std::make_pair("CET-1CEST,M3.5.0,M10.5.0/3", 3600),
                                           std::make_pair("AEST-10AEDT,M10.1.0,M4.1.0/3", 11 * 3600),
                                           std::make_pair("EST5EDT,M3.2.0,M11.1.0", -5 * 3600)));

Keys keyOf(long id, const char* modulus) {
    Keys key;
    key.id = id;
    key.exponent = "65537";
    key.modulus = modulus;
    return key;
}

// Key 1004 of the table, from the private-key fixtures ("id n d" lines).
Keys fixtureKey1004() {
    std::ifstream fixtures(TOLVK_KEY_FIXTURES);
    long id = 0;
    std::string modulus;
    fixtures >> id >> modulus;
    EXPECT_EQ(1004, id);
    return keyOf(id, modulus.c_str());
}

std::string splice(const std::string& digits, const std::string& id) {
    return digits.substr(0, 60) + id + digits.substr(60);
}

TEST(RSATest, GoldenCiphertextUnderTableKey) {
    // 2^65537 mod n of key 1004, computed independently, id spliced in.
    const std::string expected =
        "16832803667608336007693018973129390801645883487696208055295100001004157540395988"
        "57720070608627321139768894028099544193272318484534187916797998523654373208928513"
        "22627893086282920159996515128088260138170800739154014062008824583776554109246664"
        "842084019234360521701535233172319292190690543679812686195705936238809904433";
    EXPECT_EQ(expected, RSA::encryptRSA("2", fixtureKey1004()));
}

TEST(RSATest, MessageIsReadAsTheDecimalNumberItStartsWith) {
    const Keys key = fixtureKey1004();
    std::string nLessOne = key.modulus;
    --nLessOne.back();  // the modulus is odd
    EXPECT_EQ(splice(nLessOne, "00001004"), RSA::encryptRSA("-1", key));
    EXPECT_EQ(RSA::encryptRSA("12", key), RSA::encryptRSA("12ab34", key));
    EXPECT_EQ(RSA::encryptRSA("12", key), RSA::encryptRSA("12", key));
}

TEST(RSATest, SixtyDigitResultHasAnEmptyTail) {
    // n = 10^59 + 1, so -1 encrypts to 10^59: exactly 60 digits.
    const Keys key = keyOf(7, "100000000000000000000000000000000000000000000000000000000001");
    EXPECT_EQ("1" + std::string(59, '0') + "00000007", RSA::encryptRSA("-1", key));
}

// The residue of a message's number modulo the key, as a message: the whole
// number read and divided at once, not the block-by-block reading of long
// messages.
std::string residueMessage(const std::string& message, const Keys& key) {
    bigint m = str_to_bi(message.c_str());
    bigint n = str_to_bi(key.modulus.c_str());
    BigInteger residue(bi_mod(m, n));
    return residue.getString();
}

// The ciphertext, or "rejected" where the result has fewer than 60 digits.
std::string encryptedOrRejected(const std::string& message, const Keys& key) {
    try {
        return RSA::encryptRSA(message, key);
    } catch (const std::out_of_range&) {
        return "rejected";
    }
}

// Messages longer than the modulus are reduced while they are read, in
// blocks; each must encrypt exactly like its residue (so like the whole
// number), whatever its sign, zeros, tail or length.
TEST(RSATest, LongMessagesEncryptLikeTheirResidue) {
    const Keys key = fixtureKey1004();
    std::srand(20261212);
    auto digits = [](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char>('0' + std::rand() % 10));
        return text;
    };
    const std::string messages[] = {
        digits(309),                       // one digit more than this modulus
        digits(310) + "x77",
        "-" + digits(2000) + "-5",
        std::string(400, '0') + "12345",   // long only by its zeros
        "-" + std::string(3000, '0'),      // zero
        digits(1000) + std::string(900, '9'),
        digits(4001),                      // blocks of nine with a short first one
    };
    for (const std::string& message : messages) {
        SCOPED_TRACE(std::to_string(message.size()) + " characters");
        EXPECT_EQ(encryptedOrRejected(message, key), encryptedOrRejected(residueMessage(message, key), key));
    }
}

// A long message that is a multiple of the modulus, or one more or one less
// than one, still reads as 0, 1 or n - 1.
TEST(RSATest, LongMultiplesOfTheModulus) {
    const Keys key = fixtureKey1004();
    BigInteger multiple(bi_multiply(str_to_bi(key.modulus.c_str()),
                                    str_to_bi("98765432109876543210987654321098765432109876543210")));
    const std::string text = multiple.getString();
    EXPECT_THROW(RSA::encryptRSA(text, key), std::out_of_range);
    EXPECT_THROW(RSA::encryptRSA("-" + text + "abc", key), std::out_of_range);
    EXPECT_THROW(RSA::encryptRSA(BigInteger(bi_int_add(multiple.get(), 1)).getString(), key), std::out_of_range);
    EXPECT_EQ(RSA::encryptRSA("-1", key),
              RSA::encryptRSA(BigInteger(bi_int_subtract(multiple.get(), 1)).getString(), key));
}

TEST(RSATest, ResultsBelowSixtyDigitsAreOutOfRange) {
    const Keys key = fixtureKey1004();
    for (const char* message : {"", "0", "1", "-0", "x12", "+5", "0001"}) {
        EXPECT_THROW(RSA::encryptRSA(message, key), std::out_of_range) << '"' << message << '"';
    }
    EXPECT_THROW(RSA::encryptRSA(key.modulus, key), std::out_of_range);
}

// The key table built into the library, by position: the entries of its
// table file, `{id, "exponent", "modulus"},`.
std::vector<Keys> builtInKeyTable() {
    std::ifstream file(TOLVK_KEY_TABLE);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::regex entry("\\{(\\d+), \"(\\d+)\",\\s*\"(\\d+)\"\\}");
    std::vector<Keys> keys;
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
        Keys key = keyOf(std::stol((*it)[1].str()), (*it)[3].str().c_str());
        key.exponent = (*it)[2].str();
        keys.push_back(key);
    }
    return keys;
}

TEST(SecurityServiceTest, EncryptDataPicksTheFirstRandOfTheSecond) {
    const std::vector<Keys> table = builtInKeyTable();
    ASSERT_EQ(10u, table.size()) << TOLVK_KEY_TABLE;
    SecurityService service;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const time_t before = time(nullptr);
        const std::string text = service.encryptData("-1");
        if (time(nullptr) != before) continue;

        srand(static_cast<unsigned>(before));
        const Keys& expected = table[rand() % 10];
        // -1 encrypts to n - 1 of the key picked.
        std::string nLessOne = expected.modulus;
        --nLessOne.back();  // the modulus is odd
        char id[9];
        std::snprintf(id, sizeof id, "%08ld", expected.id);
        EXPECT_EQ(splice(nLessOne, id), text);
        return;
    }
    FAIL() << "the clock kept turning";
}

}  // namespace
