package zo.brq.tolvk.security;

import java.math.BigInteger;
import java.security.interfaces.RSAPrivateCrtKey;
import java.security.interfaces.RSAPrivateKey;

/**
 * The private-key step of one RSA key: a ciphertext number to its message.
 * A key with its CRT numbers (as every key file openssl writes has) takes
 * the two half-size powers modulo its primes, as the runtime's RSA cipher
 * does, about four times faster than one power with the private exponent;
 * a key without them takes that one power. Immutable, so any number of
 * threads share one.
 *
 * <p>Decrypting checks nothing: a damaged key gives a wrong message, which
 * {@link #numbersAgree} and {@link #undoes} tell beforehand.
 */
final class RsaDecryptor {
    private final BigInteger modulus;
    private final BigInteger privateExponent;
    private final Crt crt;

    /** The numbers of the CRT form: the primes, their exponents and the inverse of q modulo p. */
    private static final class Crt {
        final BigInteger p;
        final BigInteger q;
        final BigInteger exponentP;
        final BigInteger exponentQ;
        final BigInteger qInverse;

        Crt(RSAPrivateCrtKey key) {
            p = key.getPrimeP();
            q = key.getPrimeQ();
            exponentP = key.getPrimeExponentP();
            exponentQ = key.getPrimeExponentQ();
            qInverse = key.getCrtCoefficient();
        }

        /** The runtime's key factory leaves a key without them when one is 0; a negative one is no CRT form either. */
        boolean usable() {
            return p.signum() > 0 && q.signum() > 0 && exponentP.signum() > 0 && exponentQ.signum() > 0
                    && qInverse.signum() > 0;
        }
    }

    private RsaDecryptor(RSAPrivateKey key) {
        modulus = key.getModulus();
        privateExponent = key.getPrivateExponent();
        Crt numbers = key instanceof RSAPrivateCrtKey ? new Crt((RSAPrivateCrtKey) key) : null;
        crt = numbers != null && numbers.usable() ? numbers : null;
    }

    static RsaDecryptor of(RSAPrivateKey key) {
        return new RsaDecryptor(key);
    }

    boolean usesCrt() {
        return crt != null;
    }

    /**
     * Whether the key's numbers belong together, as far as a few products
     * and remainders tell: the primes make the modulus, their exponents are
     * the private exponent's remainders, and the coefficient inverts q
     * modulo p. Cheap beside one decryption; a key that passes decrypts the
     * same through its CRT form as through its private exponent.
     */
    boolean numbersAgree() {
        if (privateExponent.signum() <= 0) {
            return false;
        }
        if (crt == null) {
            return true;
        }
        BigInteger two = BigInteger.valueOf(2);
        return crt.p.compareTo(two) >= 0 && crt.q.compareTo(two) >= 0
                && crt.p.multiply(crt.q).equals(modulus)
                && privateExponent.mod(crt.p.subtract(BigInteger.ONE)).equals(crt.exponentP)
                && privateExponent.mod(crt.q.subtract(BigInteger.ONE)).equals(crt.exponentQ)
                && crt.q.multiply(crt.qInverse).mod(crt.p).equals(BigInteger.ONE);
    }

    /**
     * The message of a ciphertext number below the modulus, from the CRT
     * form when the key has one.
     *
     * @throws IllegalArgumentException if the key has neither a CRT form nor
     *     a positive private exponent
     */
    BigInteger decrypt(BigInteger number) {
        if (crt == null) {
            return withPrivateExponent(number);
        }
        BigInteger modP = number.modPow(crt.exponentP, crt.p);
        BigInteger modQ = number.modPow(crt.exponentQ, crt.q);
        BigInteger h = crt.qInverse.multiply(modP.subtract(modQ)).mod(crt.p);
        return modQ.add(h.multiply(crt.q));
    }

    /** The message from the private exponent alone, whatever CRT form the key has. */
    BigInteger withPrivateExponent(BigInteger number) {
        if (privateExponent.signum() <= 0) {
            throw new IllegalArgumentException("the private exponent is not positive: the key is damaged");
        }
        return number.modPow(privateExponent, modulus);
    }

    /**
     * Whether this key undoes the public exponent on {@code message}, through
     * the step {@link #decrypt} takes and through the private exponent.
     */
    boolean undoes(BigInteger publicExponent, BigInteger message) {
        if (!numbersAgree()) {
            return false;
        }
        BigInteger number = message.modPow(publicExponent, modulus);
        return decrypt(number).equals(message) && withPrivateExponent(number).equals(message);
    }
}
