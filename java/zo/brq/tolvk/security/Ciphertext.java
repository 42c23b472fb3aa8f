package zo.brq.tolvk.security;

import java.math.BigInteger;
import java.security.interfaces.RSAPrivateKey;
import java.util.Objects;

/**
 * A ciphertext as {@link SecurityService#encrypt} writes it, taken apart on
 * the receiving side: the decimal RSA result with the 8-digit id of the key
 * it was made with spliced in after its 60th digit.
 *
 * <p>The encryption is plain RSA without padding: it is deterministic (the
 * same message under the same key always gives the same text) and malleable
 * (anyone can turn a ciphertext into that of a related message), and the key
 * follows the clock. A decrypted message is therefore neither authenticated
 * nor secret from anyone who can guess it.
 */
public final class Ciphertext {
    /** Digits of the RSA result before the key id. */
    public static final int HEAD_DIGITS = 60;
    /** Digits of the key id. */
    public static final int KEY_ID_DIGITS = 8;

    private final int keyId;
    private final BigInteger number;

    private Ciphertext(int keyId, BigInteger number) {
        this.keyId = keyId;
        this.number = number;
    }

    /**
     * Splits a ciphertext into its key id (characters 61 to 68) and the
     * ciphertext number (the characters around them).
     *
     * @throws IllegalArgumentException if the text is shorter than 68
     *     characters or holds anything but ASCII digits; the message says which
     */
    public static Ciphertext parse(String text) {
        Objects.requireNonNull(text, "ciphertext");
        int minimum = HEAD_DIGITS + KEY_ID_DIGITS;
        if (text.length() < minimum) {
            throw new IllegalArgumentException("ciphertext has " + text.length()
                    + " characters, fewer than the " + minimum + " of its digits and key id");
        }
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c < '0' || c > '9') {
                throw new IllegalArgumentException("ciphertext holds " + describe(c)
                        + " at position " + (i + 1) + "; only the digits 0 to 9 belong in it");
            }
        }
        int keyId = Integer.parseInt(text.substring(HEAD_DIGITS, HEAD_DIGITS + KEY_ID_DIGITS));
        String digits = text.substring(0, HEAD_DIGITS) + text.substring(HEAD_DIGITS + KEY_ID_DIGITS);
        return new Ciphertext(keyId, new BigInteger(digits));
    }

    private static String describe(char c) {
        if (c >= 0x21 && c < 0x7f) {
            return "'" + c + "'";
        }
        return String.format("the character U+%04X", (int) c);
    }

    /** The id of the key the ciphertext was made with, e.g. 1004. */
    public int keyId() {
        return keyId;
    }

    /** The key id as it stands in the ciphertext: 8 digits, zero-padded. */
    public String keyIdText() {
        return String.format("%0" + KEY_ID_DIGITS + "d", keyId);
    }

    /** The RSA result: the ciphertext's digits without the key id. */
    public BigInteger number() {
        return number;
    }

    /**
     * The message, in decimal: the ciphertext number to the private exponent
     * modulo the key's modulus. A message that was negative or not below the
     * modulus when it was encrypted comes back as its residue.
     *
     * @throws IllegalArgumentException if the ciphertext number is not below
     *     the key's modulus, which no ciphertext made with that key can be
     */
    public String decrypt(RSAPrivateKey key) {
        BigInteger modulus = key.getModulus();
        if (number.compareTo(modulus) >= 0) {
            throw new IllegalArgumentException("the ciphertext number is not below the key's modulus: "
                    + "the key is not the one of key id " + keyId);
        }
        return number.modPow(key.getPrivateExponent(), modulus).toString();
    }
}
