package zo.brq.tolvk.security;

import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.security.interfaces.RSAPrivateKey;
import java.security.interfaces.RSAPublicKey;
import java.security.spec.InvalidKeySpecException;
import java.security.spec.PKCS8EncodedKeySpec;
import java.util.Base64;

/**
 * Reads an RSA private key from a PEM file in PKCS#8 form, as
 * {@code openssl genpkey} writes it ({@code -----BEGIN PRIVATE KEY-----}),
 * with the runtime's RSA key factory, which checks the encoding and the
 * key's size. Every failure names the file and what is wrong with it.
 */
public final class PrivateKeyFile {
    /**
     * The most a key file may hold. A PKCS#8 PEM of a 16384-bit RSA key is
     * under 13 KiB; anything larger is not a key file.
     */
    public static final int MAX_BYTES = 64 * 1024;

    private static final String BEGIN = "-----BEGIN PRIVATE KEY-----";
    private static final String END = "-----END PRIVATE KEY-----";
    private static final String[] PRIVATE_KEY_BEGINNINGS = {
        BEGIN, "-----BEGIN RSA PRIVATE KEY-----", "-----BEGIN ENCRYPTED PRIVATE KEY-----"};

    private PrivateKeyFile() {
    }

    /**
     * The RSA private key in {@code file}.
     *
     * @param file a PEM file holding one PKCS#8 RSA private key
     * @return the key
     * @throws UncheckedIOException if the file cannot be read
     * @throws IllegalArgumentException if it holds no PKCS#8 PEM RSA private
     *     key, more than one private key, or more than {@link #MAX_BYTES}
     */
    public static RSAPrivateKey read(Path file) {
        String text = readText(file);
        int privateKeys = countPrivateKeyBlocks(text);
        if (privateKeys > 1) {
            throw invalid(file, "it holds " + privateKeys + " private keys; a key file holds exactly one");
        }
        int begin = text.indexOf(BEGIN);
        int end = begin < 0 ? -1 : text.indexOf(END, begin + BEGIN.length());
        if (begin < 0) {
            throw invalid(file, whyNoPrivateKey(text));
        }
        if (end < 0) {
            throw invalid(file, "the private key has no \"" + END + "\" line");
        }
        byte[] der;
        try {
            der = Base64.getDecoder().decode(withoutWhitespace(text, begin + BEGIN.length(), end));
        } catch (IllegalArgumentException e) {
            throw invalid(file, "the PEM body is not base64 (" + e.getMessage() + ")");
        }
        try {
            return decode(der);
        } catch (IllegalArgumentException e) {
            throw invalid(file, e.getMessage());
        }
    }

    /**
     * The RSA private key of a PKCS#8 encoding, read by the runtime's own
     * key factory, which checks the encoding, the algorithm and the key's size.
     *
     * @throws IllegalArgumentException if the runtime refuses it, saying why
     */
    static RSAPrivateKey decode(byte[] der) {
        try {
            return (RSAPrivateKey) KeyTable.rsaKeyFactory().generatePrivate(new PKCS8EncodedKeySpec(der));
        } catch (InvalidKeySpecException e) {
            throw new IllegalArgumentException("not an RSA private key (" + runtimesReason(e) + ")", e);
        }
    }

    /**
     * The runtime's reason in its own words, without the Java class names it
     * wraps around them; an encoding that ends or nests wrongly has none.
     */
    private static String runtimesReason(Throwable e) {
        Throwable innermost = e;
        while (innermost.getCause() != null && innermost.getCause() != innermost) {
            innermost = innermost.getCause();
        }
        String reason = innermost.getMessage() == null ? "" : innermost.getMessage();
        reason = reason.replaceAll("^.*(Exception|Error) ?: ?", "").trim();
        if (reason.isEmpty() || reason.equals("null")) {
            return "its DER encoding is cut short or malformed";
        }
        return "the runtime's key reader says: " + reason;
    }

    /**
     * The key in {@code file}, which must be the private key of {@code keyId}
     * in the jar's key table ({@link KeyTable}), whatever the file is called:
     * under any other key, plain RSA would "decrypt" to a wrong number.
     *
     * @param file a PEM file holding one PKCS#8 RSA private key
     * @param keyId the key id the ciphertext names
     * @return the key
     * @throws UncheckedIOException if the file cannot be read
     * @throws IllegalArgumentException if the file holds no such key, or the
     *     private key of another id or of no id of the table
     */
    public static RSAPrivateKey readFor(Path file, int keyId) {
        RSAPublicKey expected = KeyTable.publicKey(keyId);
        RSAPrivateKey key = read(file);
        if (!key.getModulus().equals(expected.getModulus())) {
            throw invalid(file, "it holds " + whose(key) + ", and the ciphertext was made with key " + keyId);
        }
        return key;
    }

    /** Whose key this is: the table's key of some id, or a key of no id. */
    static String whose(RSAPrivateKey key) {
        Integer owner = KeyTable.idOf(key.getModulus());
        return owner != null ? "the private key of key " + owner
                : "a " + key.getModulus().bitLength() + "-bit key that is in no entry of the key table ("
                        + KeyTable.idRange() + ")";
    }

    private static int countPrivateKeyBlocks(String text) {
        int count = 0;
        for (String beginning : PRIVATE_KEY_BEGINNINGS) {
            for (int at = text.indexOf(beginning); at >= 0; at = text.indexOf(beginning, at + beginning.length())) {
                count++;
            }
        }
        return count;
    }

    private static String withoutWhitespace(String text, int from, int to) {
        StringBuilder body = new StringBuilder(to - from);
        for (int i = from; i < to; i++) {
            char c = text.charAt(i);
            if (!Character.isWhitespace(c)) {
                body.append(c);
            }
        }
        return body.toString();
    }

    /** The file as text, read only up to the size a key file can have. */
    private static String readText(Path file) {
        // A pipe would hold the reader until someone writes to it, and a
        // device may never end: only a regular file can be a key file.
        if (Files.exists(file) && !Files.isRegularFile(file)) {
            throw new UncheckedIOException("key file " + file + " cannot be read: it is not a regular file",
                    new IOException("not a regular file: " + file));
        }
        try (InputStream in = Files.newInputStream(file)) {
            byte[] bytes = LibraryLoader.readUpTo(in, MAX_BYTES + 1);
            if (bytes.length > MAX_BYTES) {
                throw invalid(file, "larger than " + MAX_BYTES / 1024 + " KiB, which no private key file is");
            }
            return new String(bytes, StandardCharsets.ISO_8859_1);
        } catch (NoSuchFileException e) {
            throw new UncheckedIOException("key file " + file + " does not exist", e);
        } catch (AccessDeniedException e) {
            throw new UncheckedIOException("key file " + file + " may not be read", e);
        } catch (IOException e) {
            throw new UncheckedIOException("key file " + file + " cannot be read: " + LibraryLoader.describe(e), e);
        }
    }

    private static String whyNoPrivateKey(String text) {
        if (text.contains("-----BEGIN RSA PRIVATE KEY-----")) {
            return "the key is in PKCS#1 form (\"RSA PRIVATE KEY\"), not PKCS#8;"
                    + " convert it with openssl pkcs8 -topk8 -nocrypt";
        }
        if (text.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----")) {
            return "the key is encrypted; write it unencrypted with openssl pkey";
        }
        if (text.contains("-----BEGIN PUBLIC KEY-----")) {
            return "it holds a public key; decrypting takes the private key";
        }
        return "no PEM private key in it (a \"-----BEGIN PRIVATE KEY-----\" block)";
    }

    private static IllegalArgumentException invalid(Path file, String reason) {
        return new IllegalArgumentException("key file " + file + ": " + reason);
    }
}
