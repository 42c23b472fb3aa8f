package zo.brq.tolvk.security;

import java.math.BigInteger;
import java.security.MessageDigest;
import java.security.interfaces.RSAPrivateCrtKey;
import java.util.Arrays;

/**
 * An RSA private key read from its PKCS#8 encoding (PrivateKeyInfo holding
 * a two-prime RSAPrivateKey). The receiving side reads the key itself: it
 * needs only the numbers, and its own reader says which element of a bad
 * file is wrong. The runtime's RSA ciphers take the key through the
 * numbers, as they take any {@link RSAPrivateCrtKey}.
 */
final class Pkcs8RsaPrivateKey implements RSAPrivateCrtKey {
    private static final long serialVersionUID = 1L;

    private final byte[] encoded;
    private final BigInteger modulus;
    private final BigInteger publicExponent;
    private final BigInteger privateExponent;
    private final BigInteger primeP;
    private final BigInteger primeQ;
    private final BigInteger primeExponentP;
    private final BigInteger primeExponentQ;
    private final BigInteger crtCoefficient;

    private Pkcs8RsaPrivateKey(byte[] encoded, Der.Reader key) {
        this.encoded = encoded;
        this.modulus = positive(key.integer("the modulus"), "the modulus");
        this.publicExponent = positive(key.integer("the public exponent"), "the public exponent");
        this.privateExponent = positive(key.integer("the private exponent"), "the private exponent");
        this.primeP = key.integer("the first prime");
        this.primeQ = key.integer("the second prime");
        this.primeExponentP = key.integer("the first prime's exponent");
        this.primeExponentQ = key.integer("the second prime's exponent");
        this.crtCoefficient = key.integer("the CRT coefficient");
        key.requireEnd("the RSA key");
    }

    /**
     * The key that {@code der} encodes.
     *
     * @throws IllegalArgumentException if {@code der} is not the PKCS#8 encoding of
     *     a two-prime RSA private key; the message names the element at fault
     */
    static Pkcs8RsaPrivateKey parse(byte[] der) {
        Der.Reader file = new Der.Reader(der);
        Der.Reader info = file.element(Der.SEQUENCE, "the PrivateKeyInfo");
        file.requireEnd("the PrivateKeyInfo");
        BigInteger infoVersion = info.integer("the PrivateKeyInfo's version");
        if (infoVersion.signum() < 0 || infoVersion.compareTo(BigInteger.ONE) > 0) {
            throw new IllegalArgumentException("the PrivateKeyInfo has version " + infoVersion + ", not 0 or 1");
        }
        Der.Reader algorithm = info.element(Der.SEQUENCE, "the algorithm");
        if (!Arrays.equals(algorithm.element(Der.OBJECT_IDENTIFIER, "the algorithm").rest(), Der.RSA_ENCRYPTION)) {
            throw new IllegalArgumentException("the key's algorithm is not RSA");
        }
        if (!algorithm.atEnd()) {
            algorithm.element(Der.NULL, "the algorithm's parameters").requireEnd("the NULL parameters");
        }
        algorithm.requireEnd("the algorithm");
        // Attributes and a public key may follow in the PrivateKeyInfo; decrypting needs neither.
        Der.Reader octets = info.element(Der.OCTET_STRING, "the private key");
        Der.Reader key = octets.element(Der.SEQUENCE, "the RSA key");
        octets.requireEnd("the RSA key");
        BigInteger keyVersion = key.integer("the RSA key's version");
        if (keyVersion.signum() != 0) {
            throw new IllegalArgumentException("the RSA key has version " + keyVersion
                    + "; only keys of two primes, version 0, are read");
        }
        return new Pkcs8RsaPrivateKey(der.clone(), key);
    }

    private static BigInteger positive(BigInteger value, String what) {
        if (value.signum() <= 0) {
            throw new IllegalArgumentException(what + " is not positive");
        }
        return value;
    }

    @Override
    public String getAlgorithm() {
        return "RSA";
    }

    @Override
    public String getFormat() {
        return "PKCS#8";
    }

    @Override
    public byte[] getEncoded() {
        return encoded.clone();
    }

    @Override
    public BigInteger getModulus() {
        return modulus;
    }

    @Override
    public BigInteger getPublicExponent() {
        return publicExponent;
    }

    @Override
    public BigInteger getPrivateExponent() {
        return privateExponent;
    }

    @Override
    public BigInteger getPrimeP() {
        return primeP;
    }

    @Override
    public BigInteger getPrimeQ() {
        return primeQ;
    }

    @Override
    public BigInteger getPrimeExponentP() {
        return primeExponentP;
    }

    @Override
    public BigInteger getPrimeExponentQ() {
        return primeExponentQ;
    }

    @Override
    public BigInteger getCrtCoefficient() {
        return crtCoefficient;
    }

    /** Keys are equal when their encodings are, compared in time that does not depend on where they differ. */
    @Override
    public boolean equals(Object other) {
        return other instanceof Pkcs8RsaPrivateKey
                && MessageDigest.isEqual(encoded, ((Pkcs8RsaPrivateKey) other).encoded);
    }

    @Override
    public int hashCode() {
        return modulus.hashCode();
    }
}
