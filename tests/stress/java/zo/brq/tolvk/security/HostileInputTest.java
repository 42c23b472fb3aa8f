package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.math.BigInteger;
import java.util.SplittableRandom;
import java.util.concurrent.atomic.AtomicLong;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledIfEnvironmentVariable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Messages no caller should send: each must give the right ciphertext or the
 * documented Java exception, never bring the JVM down.  Each case prints its
 * time, since a long message holds the library's lock while it is read.
 */
class HostileInputTest {
    private static final int MEGABYTE = 1 << 20;

    private static KeyFixtures keys;
    private static SecurityService service;

    @BeforeAll
    static void load() throws Exception {
        keys = KeyFixtures.load();
        service = new SecurityService();
    }

    static Stream<Arguments> messages() {
        return Stream.of(
                Arguments.of("empty", ""),
                Arguments.of("only a minus sign", "-"),
                Arguments.of("minus zero", "-0"),
                Arguments.of("zeros", "0000"),
                Arguments.of("one with leading zeros", "0001"),
                Arguments.of("minus one", "-1"),
                Arguments.of("letters", "abc"),
                Arguments.of("plus sign", "+5"),
                Arguments.of("leading blank", " 5"),
                Arguments.of("two minus signs", "--5"),
                Arguments.of("digits of another script", "\u0663\u0664"),
                Arguments.of("digits then letters and digits", "12ab34"),
                Arguments.of("digits then non-ASCII", "123\u00e9\u20ac\ud83d\ude00"),
                Arguments.of("digits then an unpaired high surrogate", "123\ud800"),
                Arguments.of("digits then an unpaired low surrogate", "123\udc00x"),
                Arguments.of("digits around a NUL character", "12\u000034"),
                Arguments.of("a megabyte of junk", junk(MEGABYTE, 'x')),
                Arguments.of("a digit then a megabyte of junk", junk(MEGABYTE, '7')));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("messages")
    void givesTheCiphertextOrTheDocumentedException(String label, String message) {
        long started = System.nanoTime();
        expectOutcome(message);
        report(label, message.length(), System.nanoTime() - started);
    }

    @Test
    void nullMessageRaisesNullPointerException() {
        assertThrows(NullPointerException.class, () -> service.encrypt(null));
    }

    /**
     * Long runs of digits encrypt correctly.  Their cost grows faster than
     * their length: 10,000 and 100,000 digits are measured and a megabyte of
     * digits extrapolated.  A call that waits meanwhile shows how long the
     * lock is held.
     */
    @Test
    void longMessagesCostAndHoldTheLock() throws Exception {
        long shortTime = timeEncrypt(digits(10_000));
        AtomicLong longestWait = new AtomicLong();
        Thread bystander = new Thread(() -> {
            for (int i = 0; i < 50; i++) {
                long before = System.nanoTime();
                service.getAccountId();
                longestWait.accumulateAndGet(System.nanoTime() - before, Math::max);
            }
        });
        String longMessage = digits(100_000);
        bystander.start();
        long longTime = timeEncrypt(longMessage);
        bystander.join();
        double exponent = Math.log((double) longTime / shortTime) / Math.log(10);
        double megabyteSeconds = longTime / 1e9 * Math.pow(MEGABYTE / 100_000.0, exponent);
        System.out.printf("hostile: encrypt of 10,000 digits %.1f ms, of 100,000 digits %.1f ms: "
                        + "time grows as length^%.2f; estimate for 1 MB of digits: %.0f s%n",
                shortTime / 1e6, longTime / 1e6, exponent, megabyteSeconds);
        System.out.printf("hostile: longest wait of getAccountId during the 100,000-digit encrypt: %.1f ms%n",
                longestWait.get() / 1e6);
    }

    /** Run by hand: TOLVK_HOSTILE_MEGABYTE=1 ctest -R stress_hostile (takes minutes). */
    @Test
    @EnabledIfEnvironmentVariable(named = "TOLVK_HOSTILE_MEGABYTE", matches = "1")
    void aMegabyteOfDigits() {
        String message = digits(MEGABYTE);
        long started = System.nanoTime();
        expectOutcome(message);
        report("a megabyte of digits", message.length(), System.nanoTime() - started);
    }

    private static void expectOutcome(String message) {
        BigInteger m = KeyFixtures.readMessage(message);
        if (m.equals(BigInteger.ZERO) || m.equals(BigInteger.ONE)) {
            assertThrows(IllegalArgumentException.class, () -> service.encrypt(message));
        } else {
            assertNull(keys.check(message, service.encrypt(message)));
        }
    }

    private static long timeEncrypt(String message) {
        long started = System.nanoTime();
        assertNull(keys.check(message, service.encrypt(message)));
        return System.nanoTime() - started;
    }

    private static void report(String label, int length, long nanos) {
        System.out.printf("hostile: %-42s %9d chars %10.2f ms%n", label, length, nanos / 1e6);
    }

    private static String digits(int count) {
        SplittableRandom random = new SplittableRandom(count);
        StringBuilder text = new StringBuilder(count);
        text.append((char) ('1' + random.nextInt(9)));
        while (text.length() < count) {
            text.append((char) ('0' + random.nextInt(10)));
        }
        return text.toString();
    }

    /** `first`, then characters of every kind: ASCII, accented, CJK, unpaired surrogates, NUL. */
    private static String junk(int count, char first) {
        SplittableRandom random = new SplittableRandom(count + first);
        char[] kinds = {'z', '\u00e9', '\u4e2d', '\ud800', '\udc00', '\u0000', '!'};
        StringBuilder text = new StringBuilder(count);
        text.append(first);
        while (text.length() < count) {
            char kind = kinds[random.nextInt(kinds.length)];
            text.append(kind == 'z' ? (char) ('a' + random.nextInt(26)) : kind);
        }
        return text.toString();
    }
}
