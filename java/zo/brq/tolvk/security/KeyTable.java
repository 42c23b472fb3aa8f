package zo.brq.tolvk.security;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.UncheckedIOException;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.security.KeyFactory;
import java.security.NoSuchAlgorithmException;
import java.security.interfaces.RSAPublicKey;
import java.security.spec.InvalidKeySpecException;
import java.security.spec.RSAPublicKeySpec;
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
        KeyFactory rsa = rsaKeyFactory();
        try (BufferedReader lines = new BufferedReader(new InputStreamReader(table, StandardCharsets.US_ASCII))) {
            for (String line = lines.readLine(); line != null; line = lines.readLine()) {
                String[] fields = line.trim().split(" ");
                RSAPublicKeySpec numbers = new RSAPublicKeySpec(new BigInteger(fields[1]), PUBLIC_EXPONENT);
                keys.put(Integer.valueOf(fields[0]), (RSAPublicKey) rsa.generatePublic(numbers));
            }
        } catch (IOException e) {
            throw new UncheckedIOException("the jar's key table cannot be read: " + e.getMessage(), e);
        } catch (InvalidKeySpecException e) {
            throw new IllegalStateException("the jar's key table holds a key the runtime refuses: " + e.getMessage(), e);
        }
        return Collections.unmodifiableMap(keys);
    }

    /** The runtime's RSA key factory, which every Java runtime has. */
    static KeyFactory rsaKeyFactory() {
        try {
            return KeyFactory.getInstance("RSA");
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("this Java runtime has no RSA key factory", e);
        }
    }
}
