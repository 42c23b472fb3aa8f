package zo.brq.tolvk.security;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.security.KeyFactory;
import java.security.NoSuchAlgorithmException;
import java.security.PrivateKey;
import java.security.interfaces.RSAPrivateKey;
import java.security.spec.InvalidKeySpecException;
import java.security.spec.PKCS8EncodedKeySpec;
import java.util.Base64;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Reads an RSA private key from a PEM file in PKCS#8 form, as
 * {@code openssl genpkey} writes it ({@code -----BEGIN PRIVATE KEY-----}).
 * Every failure names the file and what is wrong with it.
 */
public final class PrivateKeyFile {
    private static final Pattern PKCS8_PEM = Pattern.compile(
            "-----BEGIN PRIVATE KEY-----(.*?)-----END PRIVATE KEY-----", Pattern.DOTALL);
    private static final Pattern NUMBERED_FILE = Pattern.compile("0*([0-9]{1,9})\\.pem");

    private PrivateKeyFile() {
    }

    /**
     * The RSA private key in {@code file}.
     *
     * @throws UncheckedIOException if the file cannot be read
     * @throws IllegalArgumentException if it holds no PKCS#8 PEM RSA private key
     */
    public static RSAPrivateKey read(Path file) {
        String text = readText(file);
        Matcher pem = PKCS8_PEM.matcher(text);
        if (!pem.find()) {
            throw invalid(file, whyNoPrivateKey(text));
        }
        byte[] der;
        try {
            der = Base64.getDecoder().decode(pem.group(1).replaceAll("\\s", ""));
        } catch (IllegalArgumentException e) {
            throw invalid(file, "the PEM body is not base64 (" + e.getMessage() + ")");
        }
        PrivateKey key;
        try {
            key = KeyFactory.getInstance("RSA").generatePrivate(new PKCS8EncodedKeySpec(der));
        } catch (InvalidKeySpecException e) {
            throw invalid(file, "not an RSA private key (" + e.getMessage() + ")");
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("this Java runtime has no RSA key factory", e);
        }
        if (!(key instanceof RSAPrivateKey)) {
            throw invalid(file, "not an RSA private key");
        }
        return (RSAPrivateKey) key;
    }

    /**
     * The key in {@code file} for the key id {@code keyId}. A file named by
     * a key id, as the key folders are ({@code 1004.pem}), must be named by
     * this one: the ciphertext would not decrypt with another key.
     */
    public static RSAPrivateKey readFor(Path file, int keyId) {
        Path name = file.getFileName();
        Matcher numbered = NUMBERED_FILE.matcher(name == null ? "" : name.toString());
        if (numbered.matches() && Integer.parseInt(numbered.group(1)) != keyId) {
            throw new IllegalArgumentException("key file " + file + " is named for key "
                    + numbered.group(1) + ", but the ciphertext names key " + keyId);
        }
        return read(file);
    }

    private static String readText(Path file) {
        try {
            return new String(Files.readAllBytes(file), StandardCharsets.ISO_8859_1);
        } catch (NoSuchFileException e) {
            throw new UncheckedIOException("key file " + file + " does not exist", e);
        } catch (AccessDeniedException e) {
            throw new UncheckedIOException("key file " + file + " may not be read", e);
        } catch (IOException e) {
            throw new UncheckedIOException("key file " + file + " cannot be read: " + e.getMessage(), e);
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
