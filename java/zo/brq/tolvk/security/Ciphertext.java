package zo.brq.tolvk.security;

import java.math.BigInteger;
import java.security.interfaces.RSAPrivateKey;
import java.security.interfaces.RSAPublicKey;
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
     * @param text a ciphertext as {@link SecurityService#encrypt} returns it
     * @return the ciphertext taken apart
     * @throws CiphertextRefusedException if the text is shorter than 68
     *     characters or holds anything but ASCII digits; the message says which
     */
    public static Ciphertext parse(String text) {
        Objects.requireNonNull(text, "ciphertext");
        int minimum = HEAD_DIGITS + KEY_ID_DIGITS;
        if (text.length() < minimum) {
            throw new CiphertextRefusedException("ciphertext has " + text.length()
                    + " characters, fewer than the " + minimum + " of its digits and key id");
        }
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c < '0' || c > '9') {
                throw new CiphertextRefusedException("ciphertext holds " + describe(c)
                        + " at position " + (i + 1) + "; only the digits 0 to 9 belong in it");
            }
        }
        int keyId = Integer.parseInt(text.substring(HEAD_DIGITS, HEAD_DIGITS + KEY_ID_DIGITS));
        String digits = text.substring(0, HEAD_DIGITS) + text.substring(HEAD_DIGITS + KEY_ID_DIGITS);
        return new Ciphertext(keyId, new BigInteger(digits));
    }

    /** A character as a refusal names it: itself if printable ASCII, else its code point. */
    static String describe(char c) {
        if (c >= 0x21 && c < 0x7f) {
            return "'" + c + "'";
        }
        return String.format("the character U+%04X", (int) c);
    }

    /**
     * The id of the key the ciphertext names.
     *
     * @return the key id, for example 1004
     */
    public int keyId() {
        return keyId;
    }

    /**
     * The key id as it stands in the ciphertext.
     *
     * @return 8 digits, zero-padded, for example 00001004
     */
    public String keyIdText() {
        return String.format("%0" + KEY_ID_DIGITS + "d", keyId);
    }

    /**
     * The RSA result.
     *
     * @return the number the ciphertext's digits give without the key id
     */
    public BigInteger number() {
        return number;
    }

    /**
     * The public key of the jar's key table that this ciphertext names,
     * checked against the ciphertext.
     *
     * @return the public key of {@link #keyId()}
     * @throws CiphertextRefusedException if the key table has no key of that
     *     id, or the ciphertext number is not below that key's modulus: no
     *     encryption under the key makes such a ciphertext, so it is corrupted
     */
    public RSAPublicKey publicKey() {
        RSAPublicKey key;
        try {
            key = KeyTable.publicKey(keyId);
        } catch (IllegalArgumentException e) {
            throw new CiphertextRefusedException("the ciphertext is corrupted: it names key " + keyIdText()
                    + ", and " + e.getMessage());
        }
        if (number.compareTo(key.getModulus()) >= 0) {
            throw new CiphertextRefusedException("the ciphertext is corrupted: its number is not below the modulus"
                    + " of key " + keyId + ", which every ciphertext made with that key is");
        }
        return key;
    }

    /**
     * The message, in decimal: the ciphertext number to the private exponent
     * modulo the key's modulus, computed from the key's CRT numbers when it
     * has them, as the runtime's RSA cipher does. A message that was negative
     * or not below the modulus when it was encrypted comes back as its residue.
     *
     * <p>Plain RSA turns any number into some number under any key, so the
     * key is checked first: its modulus must be the one of the key the
     * ciphertext names in the jar's key table ({@link #publicKey()}), and its
     * private numbers must undo the public exponent on this ciphertext.
     *
     * @param key the private key of {@link #keyId()}
     * @return the message as a decimal number without sign or leading zeros
     * @throws CiphertextRefusedException if the ciphertext is corrupted (see
     *     {@link #publicKey()})
     * @throws IllegalArgumentException if the key is not the private key of
     *     its key id, or is damaged; the message says which
     */
    public String decrypt(RSAPrivateKey key) {
        RSAPublicKey expected = publicKey();
        BigInteger modulus = expected.getModulus();
        if (!key.getModulus().equals(modulus)) {
            throw new IllegalArgumentException(wrongKey(key.getModulus()));
        }
        RsaDecryptor decryptor = RsaDecryptor.of(key);
        BigInteger message = decryptor.numbersAgree() ? decryptor.decrypt(number) : null;
        if (message == null || !message.modPow(expected.getPublicExponent(), modulus).equals(number)) {
            throw new IllegalArgumentException("the private key has the modulus of key " + keyId
                    + ", but its private numbers do not undo the public exponent: the key is damaged");
        }
        return message.toString();
    }

    /** Why a private key of this modulus does not decrypt this ciphertext. */
    String wrongKey(BigInteger modulus) {
        Integer owner = KeyTable.idOf(modulus);
        String whose = owner != null ? "that of key " + owner
                : "not one of the key table (" + KeyTable.idRange() + "), but a " + modulus.bitLength() + "-bit key";
        return "the private key is " + whose + ", and the ciphertext was made with key " + keyId;
    }
}
