package zo.brq.tolvk.security;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.math.BigInteger;
import java.nio.file.AccessDeniedException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.Path;
import java.security.interfaces.RSAPrivateKey;
import java.security.interfaces.RSAPublicKey;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;

/**
 * A deployment's private keys, read from a key folder and checked once, for
 * decrypting any number of ciphertexts. Immutable once read, so one ring
 * serves any number of threads at once.
 *
 * <p>The folder holds the key file of each id it serves, named after the id:
 * {@code 1004.pem} to {@code 1013.pem} for the development table, any subset
 * of them. Each is a PKCS#8 PEM private key ({@link PrivateKeyFile}), and is
 * checked when the folder is read: its modulus must be that of the key its
 * name gives in the jar's key table ({@link KeyTable}), whatever key it
 * holds instead (another id's, or one of no id), and its private numbers
 * must undo the public exponent, through the CRT form used to decrypt and
 * through the private exponent. Any other file whose name ends in
 * {@code .pem}, in any case ({@code 1004.PEM}, {@code 1014.pem},
 * {@code receiver.pem}), is refused, so that a key meant for the ring is
 * never left out unnoticed; every other file and folder (notes, backups
 * such as {@code 1004.pem.bak}, public keys kept under another extension)
 * is ignored. A folder with no key file is refused.
 *
 * <p>Example:
 * <pre>{@code
 * KeyRing ring = KeyRing.fromFolder(Paths.get("/etc/back-office/keys"));
 * try {
 *     String message = ring.decrypt(ciphertext);
 * } catch (CiphertextRefusedException e) {
 *     System.err.println("refused: " + e.getMessage());
 * }
 * }</pre>
 */
public final class KeyRing {
    private static final String KEY_FILE_SUFFIX = ".pem";

    /** A value every key must give back, checked once per key: any number below the moduli serves. */
    private static final BigInteger CHECK_MESSAGE = new BigInteger("31415926535897932384626433832795028841971");

    private final Path folder;
    private final Map<Integer, RsaDecryptor> keys;

    private KeyRing(Path folder, Map<Integer, RsaDecryptor> keys) {
        this.folder = folder;
        this.keys = Collections.unmodifiableMap(keys);
    }

    /**
     * Reads and checks every key file of a key folder.
     *
     * @param folder the key folder
     * @return the ring of its keys
     * @throws IllegalArgumentException if the folder does not exist or is no
     *     folder, holds no key file, or holds a file it refuses (see above);
     *     the message names the file and the reason
     * @throws UncheckedIOException if the folder or a key file cannot be read
     */
    public static KeyRing fromFolder(Path folder) {
        Map<Integer, RsaDecryptor> keys = new TreeMap<>();
        for (Path file : keyFiles(folder)) {
            int id = Integer.parseInt(idPart(file));
            keys.put(id, checkedKey(file, id));
        }
        if (keys.isEmpty()) {
            throw new IllegalArgumentException("key folder " + folder + " holds no key file ("
                    + fileNameRange() + ")");
        }
        return new KeyRing(folder, keys);
    }

    /**
     * The message of a ciphertext, in decimal, as {@link Ciphertext#decrypt}
     * gives it.
     *
     * @param ciphertext a ciphertext as {@link SecurityService#encrypt} returns it
     * @return the message as a decimal number without sign or leading zeros
     * @throws CiphertextRefusedException if the ciphertext is malformed or
     *     corrupted ({@link Ciphertext#parse}, {@link Ciphertext#publicKey}),
     *     or names a key of the table that this ring has no file for; the
     *     message is one sentence saying which
     */
    public String decrypt(String ciphertext) {
        Ciphertext received = Ciphertext.parse(ciphertext);
        received.publicKey();
        RsaDecryptor key = keys.get(received.keyId());
        if (key == null) {
            throw new CiphertextRefusedException("the ciphertext was made with key " + received.keyId()
                    + ", and the key folder " + folder + " has no " + received.keyId() + KEY_FILE_SUFFIX);
        }
        return key.decrypt(received.number()).toString();
    }

    /**
     * The ids this ring holds keys for.
     *
     * @return an unmodifiable set of key ids, in increasing order
     */
    public Set<Integer> keyIds() {
        return keys.keySet();
    }

    /**
     * The folder the keys were read from.
     *
     * @return the folder as it was given
     */
    public Path folder() {
        return folder;
    }

    /** The key files of the folder, in name order, after refusing the .pem files that are none. */
    private static List<Path> keyFiles(Path folder) {
        if (!Files.isDirectory(folder)) {
            throw new IllegalArgumentException("key folder " + folder
                    + (Files.exists(folder) ? " is not a folder" : " does not exist"));
        }
        List<Path> files = new ArrayList<>();
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(folder)) {
            for (Path entry : entries) {
                String name = entry.getFileName().toString();
                if (!name.toLowerCase(Locale.ROOT).endsWith(KEY_FILE_SUFFIX)) {
                    continue;
                }
                if (!isKeyFileName(name)) {
                    throw new IllegalArgumentException("key folder " + folder + " holds " + name
                            + ", which is not a key file name: key files are named " + fileNameRange()
                            + ", and no other .pem file may be there");
                }
                files.add(entry);
            }
        } catch (NoSuchFileException | NotDirectoryException e) {
            throw new IllegalArgumentException("key folder " + folder + " does not exist", e);
        } catch (AccessDeniedException e) {
            throw new UncheckedIOException("key folder " + folder + " may not be read", e);
        } catch (IOException e) {
            throw new UncheckedIOException("key folder " + folder + " cannot be read: " + LibraryLoader.describe(e), e);
        }
        Collections.sort(files);
        return files;
    }

    private static boolean isKeyFileName(String name) {
        String id = name.substring(0, name.length() - KEY_FILE_SUFFIX.length());
        return name.endsWith(KEY_FILE_SUFFIX) && id.matches("[1-9][0-9]{0,8}")
                && KeyTable.publicKeys().containsKey(Integer.valueOf(id));
    }

    private static String idPart(Path file) {
        String name = file.getFileName().toString();
        return name.substring(0, name.length() - KEY_FILE_SUFFIX.length());
    }

    private static String fileNameRange() {
        Set<Integer> ids = KeyTable.publicKeys().keySet();
        if (ids.isEmpty()) {
            return "after the ids of the key table, which is empty";
        }
        return Collections.min(ids) + KEY_FILE_SUFFIX + " to " + Collections.max(ids) + KEY_FILE_SUFFIX;
    }

    /** The key of {@code file}, which must be the table's key {@code id} and whole. */
    private static RsaDecryptor checkedKey(Path file, int id) {
        RSAPrivateKey key = PrivateKeyFile.read(file);
        RSAPublicKey expected = KeyTable.publicKey(id);
        if (!key.getModulus().equals(expected.getModulus())) {
            throw new IllegalArgumentException("key file " + file + ": it holds " + PrivateKeyFile.whose(key)
                    + ", not the private key of key " + id + " that its name gives");
        }
        RsaDecryptor decryptor = RsaDecryptor.of(key);
        if (!decryptor.undoes(expected.getPublicExponent(), CHECK_MESSAGE)) {
            throw new IllegalArgumentException("key file " + file + ": it holds the modulus of key " + id
                    + ", but its private numbers do not undo the public exponent: the key is damaged");
        }
        return decryptor;
    }
}
