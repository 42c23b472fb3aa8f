package zo.brq.tolvk.security;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.UncheckedIOException;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.security.interfaces.RSAPublicKey;
import java.util.Collections;
import java.util.Map;
import java.util.TreeMap;

/**
 * The public keys built into the libraries this jar carries, by key id: the
 * development keys, or a deployment's own from its key folder, as the build
 * that made the jar was given. The receiving side checks private keys
 * against it, and a back office can check its key store against a terminal
 * build with it.
 */
public final class KeyTable {
    /** The public exponent of every key of the table. */
    public static final BigInteger PUBLIC_EXPONENT = BigInteger.valueOf(65537);

    private static final String RESOURCE = "public-keys.txt";

    private KeyTable() {
    }

    /** Read on first use: a jar used only for its command line's help never reads it. */
    private static final class Loaded {
        static final Map<Integer, RSAPublicKey> KEYS = read();
    }

    /**
     * Every key of the table.
     *
     * @return an unmodifiable map from key id to public key, in key id order
     * @throws IllegalStateException if the jar carries no key table (a jar
     *     not made by the project's build)
     */
    public static Map<Integer, RSAPublicKey> publicKeys() {
        return Loaded.KEYS;
    }

    /**
     * The public key of one id.
     *
     * @param keyId the key id, as a ciphertext names it (for example 1004)
     * @return the key
     * @throws IllegalArgumentException if the table has no key of that id
     */
    public static RSAPublicKey publicKey(int keyId) {
        RSAPublicKey key = Loaded.KEYS.get(keyId);
        if (key == null) {
            throw new IllegalArgumentException("key id " + keyId + " is not in the key table of this jar ("
                    + idRange() + ")");
        }
        return key;
    }

    /**
     * The id of the table's key with this modulus.
     *
     * @param modulus an RSA modulus
     * @return the key id, or null if no key of the table has that modulus
     */
    public static Integer idOf(BigInteger modulus) {
        for (Map.Entry<Integer, RSAPublicKey> entry : Loaded.KEYS.entrySet()) {
            if (entry.getValue().getModulus().equals(modulus)) {
                return entry.getKey();
            }
        }
        return null;
    }

    static String idRange() {
        Integer first = null;
        Integer last = null;
        for (Integer id : Loaded.KEYS.keySet()) {
            first = first == null ? id : first;
            last = id;
        }
        return first == null ? "no keys" : first + " to " + last;
    }

    private static Map<Integer, RSAPublicKey> read() {
        InputStream table = KeyTable.class.getResourceAsStream(RESOURCE);
        if (table == null) {
            throw new IllegalStateException("this jar carries no key table (" + RESOURCE
                    + "); use the tolvk.jar that the project's build makes");
        }
        Map<Integer, RSAPublicKey> keys = new TreeMap<>();
        try (BufferedReader lines = new BufferedReader(new InputStreamReader(table, StandardCharsets.US_ASCII))) {
            for (String line = lines.readLine(); line != null; line = lines.readLine()) {
                String[] fields = line.trim().split(" ");
                keys.put(Integer.valueOf(fields[0]), new TableKey(new BigInteger(fields[1])));
            }
        } catch (IOException e) {
            throw new UncheckedIOException("the jar's key table cannot be read: " + e.getMessage(), e);
        }
        return Collections.unmodifiableMap(keys);
    }

    /**
     * A key of the table: a modulus and the common exponent, all the table
     * holds, encoded as X.509 public keys are. The runtime's RSA ciphers and
     * key factories take it through its numbers, as they take any
     * {@link RSAPublicKey}.
     */
    private static final class TableKey implements RSAPublicKey {
        private static final long serialVersionUID = 1L;

        private final BigInteger modulus;

        TableKey(BigInteger modulus) {
            this.modulus = modulus;
        }

        @Override
        public BigInteger getModulus() {
            return modulus;
        }

        @Override
        public BigInteger getPublicExponent() {
            return PUBLIC_EXPONENT;
        }

        @Override
        public String getAlgorithm() {
            return "RSA";
        }

        @Override
        public String getFormat() {
            return "X.509";
        }

        /** The SubjectPublicKeyInfo: the algorithm, then the modulus and exponent as a bit string. */
        @Override
        public byte[] getEncoded() {
            byte[] numbers = Der.element(Der.SEQUENCE, Der.integer(modulus), Der.integer(PUBLIC_EXPONENT));
            byte[] noUnusedBits = {0};
            return Der.element(Der.SEQUENCE, Der.rsaAlgorithm(), Der.element(Der.BIT_STRING, noUnusedBits, numbers));
        }

        @Override
        public boolean equals(Object other) {
            return other instanceof TableKey && modulus.equals(((TableKey) other).modulus);
        }

        @Override
        public int hashCode() {
            return modulus.hashCode();
        }
    }
}
