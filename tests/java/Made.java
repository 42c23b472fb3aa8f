package zo.brq.tolvk.security;

import java.io.IOException;
import java.math.BigInteger;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/** Ciphertexts made in Java under the jar's key table, and key folders made from the suite's private keys. */
final class Made {
    private Made() {
    }

    /** The ciphertext text of an RSA result under key {@code id}: the id spliced in after the 60th digit. */
    static String ciphertext(int id, BigInteger number) {
        String digits = number.toString();
        return digits.substring(0, 60) + String.format("%08d", id) + digits.substring(60);
    }

    /** The ciphertext of {@code message} under the table's key {@code id}. */
    static String encrypted(int id, BigInteger message) {
        java.security.interfaces.RSAPublicKey key = KeyTable.publicKey(id);
        return ciphertext(id, message.modPow(key.getPublicExponent(), key.getModulus()));
    }

    static Path privateKeyFile(int id) {
        return Path.of(Tolvk.property("tolvk.test.private_keys"), id + ".pem");
    }

    /** A new folder holding the suite's key files of {@code ids}, under their own names. */
    static Path keyFolder(Path parent, String name, List<Integer> ids) throws IOException {
        Path folder = Files.createDirectories(parent.resolve(name));
        for (int id : ids) {
            Files.copy(privateKeyFile(id), folder.resolve(id + ".pem"));
        }
        return folder;
    }
}
