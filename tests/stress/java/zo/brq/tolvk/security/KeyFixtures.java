package zo.brq.tolvk.security;

import java.io.IOException;
import java.math.BigInteger;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The public half of the library's key table, read from the private-key
 * fixtures ("id n d" lines), and an independent check of a ciphertext
 * against java.math.BigInteger.
 */
final class KeyFixtures {
    static final BigInteger EXPONENT = BigInteger.valueOf(65537);
    private static final int HEAD = 60;
    private static final int ID_DIGITS = 8;

    private final Map<Integer, BigInteger> moduli = new HashMap<>();

    private KeyFixtures(List<String> lines) {
        for (String line : lines) {
            String[] fields = line.trim().split("\\s+");
            if (fields.length >= 2) {
                moduli.put(Integer.parseInt(fields[0]), new BigInteger(fields[1]));
            }
        }
        if (moduli.size() != 10) {
            throw new IllegalStateException("expected 10 keys in the fixtures, found " + moduli.size());
        }
    }

    /** Reads the file named by the environment variable TOLVK_KEY_FIXTURES. */
    static KeyFixtures load() throws IOException {
        String path = System.getenv("TOLVK_KEY_FIXTURES");
        if (path == null) {
            throw new IllegalStateException("TOLVK_KEY_FIXTURES is not set");
        }
        return new KeyFixtures(Files.readAllLines(Path.of(path)));
    }

    BigInteger modulus(int id) {
        return moduli.get(id);
    }

    /**
     * The number the library reads from a message: an optional leading "-",
     * then ASCII digits up to the first character that is not one.
     */
    static BigInteger readMessage(String message) {
        int start = message.startsWith("-") ? 1 : 0;
        int end = start;
        while (end < message.length() && message.charAt(end) >= '0' && message.charAt(end) <= '9') {
            end++;
        }
        if (end == start) {
            return BigInteger.ZERO;
        }
        BigInteger magnitude = new BigInteger(message.substring(start, end));
        return start == 1 ? magnitude.negate() : magnitude;
    }

    /** True when the ciphertext text would be shorter than its 60-digit head. */
    static boolean tooShort(BigInteger c) {
        return c.toString().length() < HEAD;
    }

    /** Null when `result` is the ciphertext of `message`, else what is wrong. */
    String check(String message, String result) {
        if (result == null) {
            return "null result";
        }
        if (!result.matches("[0-9]{" + (HEAD + ID_DIGITS) + ",}")) {
            return "not a ciphertext: " + result;
        }
        int id = Integer.parseInt(result.substring(HEAD, HEAD + ID_DIGITS));
        BigInteger n = moduli.get(id);
        if (n == null) {
            return "unknown key id " + id + " in " + result;
        }
        String text = result.substring(0, HEAD) + result.substring(HEAD + ID_DIGITS);
        BigInteger expected = readMessage(message).modPow(EXPONENT, n);
        if (!text.equals(expected.toString())) {
            return "wrong ciphertext under key " + id + " for a message of " + message.length() + " characters";
        }
        return null;
    }
}
