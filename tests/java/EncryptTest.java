package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.math.BigInteger;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Random;
import java.util.Set;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** encrypt through the real JVM, checked with java.math.BigInteger and the fixture keys. */
class EncryptTest {
    private final SecurityService service = new SecurityService();
    private final Random random = new Random(20260101L);

    private String digits(int count) {
        StringBuilder text = new StringBuilder();
        text.append((char) ('1' + random.nextInt(9)));
        for (int i = 1; i < count; i++) {
            text.append((char) ('0' + random.nextInt(10)));
        }
        return text.toString();
    }

    /**
     * How many random messages to check. An interpreting JVM (the armel Zero
     * VM under emulation) takes about a second per decryption check, so the
     * target's suite asks for fewer: -Dtolvk.test.messages=COUNT.
     */
    private static final int MESSAGES = Integer.getInteger("tolvk.test.messages", 300);

    /**
     * The longest message the long-message check sends. Checking a megabyte of digits with
     * java.math takes the interpreting JVM far too long, so the target's suite stops lower:
     * -Dtolvk.test.longest=LENGTH.
     */
    private static final int LONGEST = Integer.getInteger("tolvk.test.longest", 1_000_010);

    /** Messages of every kind the reader accepts: short, modulus-sized, longer, negative, with junk. */
    private List<String> randomMessages() {
        String[] junk = {"", "", "abc123", " 42", ".5", "-7", "e10", "\u00e9\u20ac99", "\u0000"};
        List<String> messages = new ArrayList<>();
        for (int i = 0; i < MESSAGES; i++) {
            int length = switch (i % 4) {
                case 0 -> 2 + random.nextInt(60);
                case 1 -> 290 + random.nextInt(40);
                case 2 -> 310 + random.nextInt(700);
                default -> 1 + random.nextInt(308);
            };
            String sign = random.nextInt(4) == 0 ? "-" : "";
            messages.add(sign + digits(length) + junk[random.nextInt(junk.length)]);
        }
        return messages;
    }

    @Test
    void ciphertextsAreTheSpliceOfTheModularPowerUnderTheNamedKey() throws Exception {
        Set<Integer> keysSeen = new HashSet<>();
        for (String message : randomMessages()) {
            Keys.Ciphertext checked = Keys.check(message, service.encrypt(message));
            keysSeen.add(checked.key().id());

            BigInteger m = Keys.readAsLibraryDoes(message);
            BigInteger n = checked.key().modulus();
            if (m.signum() > 0 && m.compareTo(n) < 0) {
                assertEquals(m, checked.value().modPow(checked.key().privateExponent(), n),
                        "decrypts back with the private key");
            }
        }
        assertTrue(keysSeen.stream().allMatch(id -> id >= 1004 && id <= 1013), keysSeen.toString());
    }

    @Test
    void minusOneEncryptsToTheModulusLessOne() throws Exception {
        String ciphertext = service.encrypt("-1");
        Keys.Ciphertext checked = Keys.check("-1", ciphertext);
        assertEquals(checked.key().modulus().subtract(BigInteger.ONE), checked.value());
        // n - 1 has as many digits as the modulus (308 or 309 for a 1024-bit key).
        assertEquals(checked.key().modulus().toString().length() + 8, ciphertext.length());
    }

    /**
     * Messages longer than the modulus are reduced while they are read; the ciphertext must be
     * exactly that of the whole number: signs, leading zeros, tails, up to a megabyte of digits.
     */
    @Test
    void longMessagesEncryptAsTheWholeNumber() throws Exception {
        String[] messages = {
            "-" + digits(100_000) + "x9",
            "0".repeat(5_000) + digits(2_000) + "\u00e91234",
            digits(310) + "-" + digits(400),
            "-" + "0".repeat(400) + "2",
            digits(1_000_000),
        };
        for (String message : messages) {
            if (message.length() <= LONGEST) {
                Keys.check(message, service.encrypt(message));
            }
        }
    }

    /** Long multiples of the modulus read as 0 and long messages one past them as 1. */
    @Test
    void longMessagesCongruentToZeroOrOneAreRejected() throws Exception {
        BigInteger multiple = productOfModuli().multiply(new BigInteger(digits(20_000)));
        for (BigInteger value : List.of(multiple, multiple.add(BigInteger.ONE), multiple.negate().add(BigInteger.ONE))) {
            assertThrows(IllegalArgumentException.class, () -> service.encrypt(value + "junk"));
        }
        assertThrows(IllegalArgumentException.class, () -> service.encrypt("-" + "0".repeat(50_000)));
        Keys.check("-2", service.encrypt("-2"));
    }

    /** The product of all ten moduli is 0 modulo each of them, whichever key is picked. */
    private static BigInteger productOfModuli() throws Exception {
        BigInteger product = BigInteger.ONE;
        for (Keys.Pair key : Keys.all().values()) {
            product = product.multiply(key.modulus());
        }
        return product;
    }

    @ParameterizedTest
    @ValueSource(strings = {"", "0", "1", "-0", "00001", "abc", "-", "+5", " 5", "1x234", "\u00e95"})
    void messagesReadingAsZeroOrOneAreRejected(String message) {
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> service.encrypt(message));
        assertTrue(e.getMessage().contains("60 digits"), e.getMessage());
    }

    @Test
    void messagesCongruentToZeroOrOneAreRejectedAndTheLibraryCarriesOn() throws Exception {
        BigInteger product = productOfModuli();
        assertThrows(IllegalArgumentException.class, () -> service.encrypt(product.toString()));
        assertThrows(IllegalArgumentException.class, () -> service.encrypt(product.add(BigInteger.ONE).toString()));
        assertThrows(IllegalArgumentException.class, () -> service.encrypt(product.negate().add(BigInteger.ONE) + "!"));
        Keys.check("2", service.encrypt("2"));
    }

    @Test
    void nullIsRejected() {
        assertThrows(NullPointerException.class, () -> service.encrypt(null));
        assertEquals("CWIJ_AGL", service.getAccountId());
    }

    @Test
    void theKeyIsTheFirstRandOfTheCurrentSecond() throws Exception {
        long[] seconds = {1767225600L, 1767225601L, 1782900000L, 2000000000L};
        List<String> args = new ArrayList<>(List.of("first-rand"));
        for (long second : seconds) {
            args.add(Long.toString(second));
        }
        List<String> positions = Tolvk.libcModel(args.toArray(String[]::new));
        for (int i = 0; i < seconds.length; i++) {
            String message = "31415926535897932384626433832795028841971";
            String ciphertext = Tolvk.cliAt(seconds[i], "UTC", "encrypt", message).lines().get(0);
            Keys.Ciphertext checked = Keys.check(message, ciphertext);
            assertEquals(1004 + Integer.parseInt(positions.get(i)), checked.key().id(),
                    "key at second " + seconds[i]);
        }
    }
}
