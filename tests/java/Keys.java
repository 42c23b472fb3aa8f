package zo.brq.tolvk.security;

import java.io.IOException;
import java.math.BigInteger;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import java.util.TreeMap;

/** The key table's private halves, from the test fixtures ("id n d" lines). */
final class Keys {
    static final BigInteger EXPONENT = BigInteger.valueOf(65537);

    record Pair(int id, BigInteger modulus, BigInteger privateExponent) {
    }

    private static Map<Integer, Pair> pairs;

    private Keys() {
    }

    static synchronized Map<Integer, Pair> all() throws IOException {
        if (pairs == null) {
            Map<Integer, Pair> read = new TreeMap<>();
            for (String line : Files.readAllLines(Path.of(Tolvk.property("tolvk.test.keys")))) {
                String[] fields = line.trim().split(" ");
                int id = Integer.parseInt(fields[0]);
                read.put(id, new Pair(id, new BigInteger(fields[1]), new BigInteger(fields[2])));
            }
            pairs = read;
        }
        return pairs;
    }

    /** The number the library reads from a message: optional "-", then digits up to the first non-digit. */
    static BigInteger readAsLibraryDoes(String message) {
        int start = message.startsWith("-") ? 1 : 0;
        int end = start;
        while (end < message.length() && message.charAt(end) >= '0' && message.charAt(end) <= '9') {
            end++;
        }
        BigInteger value = end == start ? BigInteger.ZERO : decimal(message.substring(start, end));
        return start == 1 ? value.negate() : value;
    }

    /**
     * A long run of decimal digits as a number. BigInteger's own parser takes time growing with
     * the square of the length (half a minute for a megabyte of digits); halving the text and
     * joining the halves with one multiplication uses its fast multiplication instead.
     */
    private static BigInteger decimal(String digits) {
        if (digits.length() <= 10_000) {
            return new BigInteger(digits);
        }
        int lowLength = digits.length() / 2;
        BigInteger high = decimal(digits.substring(0, digits.length() - lowLength));
        BigInteger low = decimal(digits.substring(digits.length() - lowLength));
        return high.multiply(BigInteger.TEN.pow(lowLength)).add(low);
    }

    /** A checked ciphertext: the key it names and the RSA result with the id taken out. */
    record Ciphertext(Pair key, BigInteger value) {
    }

    /** Splits a ciphertext, failing unless it is exactly the splice of the RSA result under the key it names. */
    static Ciphertext check(String message, String ciphertext) throws IOException {
        if (!ciphertext.matches("\\d{68,}")) {
            throw new AssertionError("not a ciphertext: " + ciphertext);
        }
        int id = Integer.parseInt(ciphertext.substring(60, 68));
        Pair key = all().get(id);
        if (key == null) {
            throw new AssertionError("unknown key id " + id + " in " + ciphertext);
        }
        String result = ciphertext.substring(0, 60) + ciphertext.substring(68);
        BigInteger expected = readAsLibraryDoes(message).modPow(EXPONENT, key.modulus());
        if (!result.equals(expected.toString())) {
            throw new AssertionError("key " + id + ", message " + message + ": got " + result
                    + ", expected " + expected);
        }
        return new Ciphertext(key, expected);
    }
}
