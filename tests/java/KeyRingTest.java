package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyPairGenerator;
import java.time.Duration;
import java.security.interfaces.RSAPrivateCrtKey;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.Set;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.stream.IntStream;
import java.util.stream.Stream;
import javax.crypto.Cipher;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The key ring: a key folder read and checked once, then ciphertexts decrypted from any thread. */
class KeyRingTest {
    private static final List<Integer> ALL_IDS = IntStream.rangeClosed(1004, 1013).boxed().toList();

    @TempDir
    Path scratch;

    /**
     * Every key's result on random numbers below its modulus, not only on
     * round trips, is the runtime's own RSA cipher's with the same key file.
     */
    @Test
    void decryptsAsTheRuntimesCipherDoes() throws Exception {
        KeyRing ring = KeyRing.fromFolder(Path.of(Tolvk.property("tolvk.test.private_keys")));
        assertEquals(Set.copyOf(ALL_IDS), ring.keyIds());
        Random random = new Random(25);
        Cipher cipher = Cipher.getInstance("RSA/ECB/NoPadding");
        for (int id : ALL_IDS) {
            BigInteger modulus = KeyTable.publicKey(id).getModulus();
            cipher.init(Cipher.DECRYPT_MODE, PrivateKeyFile.read(Made.privateKeyFile(id)));
            for (int i = 0; i < 50; i++) {
                BigInteger number = new BigInteger(modulus.bitLength(), random).mod(modulus);
                if (number.toString().length() < 61) {
                    continue;
                }
                byte[] signed = number.toByteArray();
                byte[] bytes = signed[0] == 0 ? Arrays.copyOfRange(signed, 1, signed.length) : signed;
                BigInteger expected = new BigInteger(1, cipher.doFinal(bytes));
                assertEquals(expected.toString(), ring.decrypt(Made.ciphertext(id, number)), "key " + id);
            }
        }
    }

    /** Each refusal is one sentence naming its cause, thrown as the ring's refusal and nothing else. */
    @Test
    void refusesCorruptedTextsAndKeysTheFolderLacks() throws Exception {
        Path folder = Made.keyFolder(scratch, "some", List.of(1004, 1009));
        KeyRing ring = KeyRing.fromFolder(folder);
        assertEquals(Set.of(1004, 1009), ring.keyIds());
        BigInteger message = new BigInteger("271828182845904523536028747135266249775724709369995");
        assertEquals(message.toString(), ring.decrypt(Made.encrypted(1009, message)));

        String good = Made.encrypted(1004, message);
        BigInteger modulus = KeyTable.publicKey(1004).getModulus();
        Map<String, String> refusals = Map.of(
                Made.encrypted(1007, message),
                "the ciphertext was made with key 1007, and the key folder " + folder + " has no 1007.pem",
                good.substring(0, 60) + "00001099" + good.substring(68),
                "the ciphertext is corrupted: it names key 00001099, and key id 1099 is not in the key table",
                Made.ciphertext(1004, modulus),
                "the ciphertext is corrupted: its number is not below the modulus of key 1004",
                good.substring(0, 100) + "x" + good.substring(101), "ciphertext holds 'x' at position 101",
                good.substring(0, 67), "ciphertext has 67 characters, fewer than the 68");
        refusals.forEach((text, expected) -> {
            CiphertextRefusedException e = assertThrows(CiphertextRefusedException.class, () -> ring.decrypt(text));
            assertTrue(e.getMessage().startsWith(expected), e.getMessage());
            assertTrue(e.getMessage().lines().count() == 1, e.getMessage());
        });
    }

    @Test
    void oneRingServesManyThreadsAtOnce() throws Exception {
        KeyRing ring = KeyRing.fromFolder(Path.of(Tolvk.property("tolvk.test.private_keys")));
        Random random = new Random(2026);
        List<String> messages = new ArrayList<>();
        List<String> texts = new ArrayList<>();
        for (int i = 0; i < 400; i++) {
            BigInteger message = new BigInteger(900, random);
            messages.add(message.toString());
            texts.add(Made.encrypted(ALL_IDS.get(i % ALL_IDS.size()), message));
        }
        ExecutorService pool = Executors.newFixedThreadPool(8);
        try {
            List<Future<String>> results = new ArrayList<>();
            for (String text : texts) {
                results.add(pool.submit(() -> ring.decrypt(text)));
            }
            for (int i = 0; i < texts.size(); i++) {
                assertEquals(messages.get(i), results.get(i).get(), "ciphertext " + i);
            }
        } finally {
            pool.shutdownNow();
        }
    }

    private static String pem(byte[] der) {
        return "-----BEGIN PRIVATE KEY-----\n" + Base64.getMimeEncoder().encodeToString(der)
                + "\n-----END PRIVATE KEY-----\n";
    }

    /** A folder of key 1006's file beside {@code name} holding {@code text}. */
    private Path folderWith(String name, String text) throws IOException {
        Path folder = Made.keyFolder(scratch, "folder-" + Math.abs(name.hashCode()), List.of(1006));
        Path file = folder.resolve(name);
        Files.createDirectories(file.getParent());
        Files.writeString(file, text, StandardCharsets.ISO_8859_1);
        return folder;
    }

    static Stream<Arguments> refusedFolders() {
        return Stream.of(
                Arguments.of("1004.pem", "@1005", "1004.pem: it holds the private key of key 1005, not the private key"
                        + " of key 1004 that its name gives"),
                Arguments.of("1004.pem", "@2048", "1004.pem: it holds a 2048-bit key that is in no entry of the key table"),
                Arguments.of("1004.pem", "@damaged", "1004.pem: it holds the modulus of key 1004, but its private numbers"
                        + " do not undo the public exponent: the key is damaged"),
                Arguments.of("1004.pem", "not a key\n", "1004.pem: no PEM private key in it"),
                Arguments.of("1004.pem", pem(new byte[] {48, 3, 2, 1, 0}), "1004.pem: not an RSA private key"),
                Arguments.of("1004.PEM", "@1004", "holds 1004.PEM, which is not a key file name: key files are named"
                        + " 1004.pem to 1013.pem"),
                Arguments.of("1014.pem", "@1004", "holds 1014.pem, which is not a key file name"),
                Arguments.of("01004.pem", "@1004", "holds 01004.pem, which is not a key file name"),
                Arguments.of("receiver.pem", "@1004", "holds receiver.pem, which is not a key file name"),
                Arguments.of("1007.pem/x", "", "1007.pem cannot be read"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusedFolders")
    void aFolderWithAWrongFileIsRefusedNamingIt(String name, String content, String expected) throws Exception {
        Path folder = folderWith(name, contentOf(content));
        RuntimeException e = assertThrows(RuntimeException.class, () -> KeyRing.fromFolder(folder));
        assertTrue(e instanceof IllegalArgumentException || e instanceof java.io.UncheckedIOException, e.toString());
        assertTrue(e.getMessage().contains(expected), e.getMessage());
        assertTrue(e.getMessage().contains(folder.toString()), e.getMessage());
    }

    /** A pipe would block the reading and a device never end: both are refused before they are opened. */
    @Test
    void aKeyFileThatIsNoRegularFileIsRefusedWithoutReadingIt() throws Exception {
        Path pipeFolder = Made.keyFolder(scratch, "pipe", List.of(1006));
        Path pipe = pipeFolder.resolve("1005.pem");
        assertEquals(0, new ProcessBuilder("mkfifo", pipe.toString()).inheritIO().start().waitFor());
        Path deviceFolder = Made.keyFolder(scratch, "device", List.of(1006));
        Files.createSymbolicLink(deviceFolder.resolve("1005.pem"), Path.of("/dev/zero"));
        for (Path folder : List.of(pipeFolder, deviceFolder)) {
            java.io.UncheckedIOException e = assertTimeoutPreemptively(Duration.ofSeconds(60),
                    () -> assertThrows(java.io.UncheckedIOException.class, () -> KeyRing.fromFolder(folder)));
            assertTrue(e.getMessage().contains("1005.pem cannot be read: it is not a regular file"), e.getMessage());
        }
    }

    private static String contentOf(String content) throws Exception {
        switch (content) {
            case "@1004":
            case "@1005":
                return Files.readString(Made.privateKeyFile(Integer.parseInt(content.substring(1))));
            case "@2048": {
                KeyPairGenerator rsa = KeyPairGenerator.getInstance("RSA");
                rsa.initialize(2048);
                return pem(rsa.generateKeyPair().getPrivate().getEncoded());
            }
            case "@damaged": {
                // Key 1004 with key 1005's private exponent: every other number of 1004's own.
                RSAPrivateCrtKey key = (RSAPrivateCrtKey) PrivateKeyFile.read(Made.privateKeyFile(1004));
                BigInteger wrong = PrivateKeyFile.read(Made.privateKeyFile(1005)).getPrivateExponent();
                return pem(Der.pkcs8(Der.rsaKey(key.getModulus(), key.getPublicExponent(), wrong, key.getPrimeP(),
                        key.getPrimeQ(), key.getPrimeExponentP(), key.getPrimeExponentQ(), key.getCrtCoefficient()),
                        new byte[0]));
            }
            default:
                return content;
        }
    }

    @Test
    void foldersThatHoldNoKeysAreRefused() throws Exception {
        Path empty = Files.createDirectory(scratch.resolve("empty"));
        Files.writeString(empty.resolve("README"), "keys go here\n");
        Path file = Files.writeString(scratch.resolve("plain-file"), "");
        Map<Path, String> refusals = Map.of(
                empty, "holds no key file (1004.pem to 1013.pem)",
                scratch.resolve("missing"), "does not exist",
                file, "is not a folder");
        refusals.forEach((folder, expected) -> {
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> KeyRing.fromFolder(folder));
            assertEquals("key folder " + folder + " " + expected, e.getMessage());
        });
    }

    /** Notes, backups and other files that are not .pem files are left alone. */
    @Test
    void filesThatAreNoPemFilesAreIgnored() throws Exception {
        Path folder = Made.keyFolder(scratch, "kept", List.of(1005, 1012));
        Files.writeString(folder.resolve("README.txt"), "the back office's keys\n");
        Files.writeString(folder.resolve("1004.pem.bak"), "old\n");
        Files.createDirectory(folder.resolve("old"));
        Files.copy(Made.privateKeyFile(1004), folder.resolve("old").resolve("1004.pem"));
        assertEquals(Set.of(1005, 1012), KeyRing.fromFolder(folder).keyIds());
    }
}
