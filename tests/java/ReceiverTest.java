package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.interfaces.RSAPrivateCrtKey;
import java.security.interfaces.RSAPrivateKey;
import java.security.interfaces.RSAPublicKey;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import javax.crypto.Cipher;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The receiving side: ciphertexts of the library taken apart and decrypted
 * in pure Java with the private keys of its table (the folder in the
 * property tolvk.test.private_keys), through the API and the command line.
 */
class ReceiverTest {
    private static final BigInteger EXPONENT = BigInteger.valueOf(65537);
    private static final String HEAD = "31415926535897932384626433832795028841971693993751058209749445";

    @TempDir
    static Path scratch;

    private static Path keyFile(int id) {
        return Path.of(Tolvk.property("tolvk.test.private_keys"), id + ".pem");
    }

    private static RSAPrivateKey key(int id) {
        return PrivateKeyFile.read(keyFile(id));
    }

    private record Outcome(int status, List<String> out, List<String> err) {
    }

    private static List<String> lines(ByteArrayOutputStream bytes) {
        String text = bytes.toString(StandardCharsets.UTF_8);
        return text.isEmpty() ? List.of() : Arrays.asList(text.split(System.lineSeparator()));
    }

    private static Outcome main(String... args) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        int status = Main.run(args, new PrintStream(out, true, StandardCharsets.UTF_8),
                new PrintStream(err, true, StandardCharsets.UTF_8));
        return new Outcome(status, lines(out), lines(err));
    }

    @Test
    void parseTakesTheKeyIdOutOfDigits61To68() {
        String head = HEAD.substring(0, 60);
        Ciphertext withTail = Ciphertext.parse(head + "00001007" + "271828");
        assertEquals(1007, withTail.keyId());
        assertEquals("00001007", withTail.keyIdText());
        assertEquals(new BigInteger(head + "271828"), withTail.number());

        Ciphertext noTail = Ciphertext.parse(head + "12345678");
        assertEquals(12345678, noTail.keyId());
        assertEquals(new BigInteger(head), noTail.number());
    }

    static Stream<Arguments> malformedTexts() {
        String digits68 = HEAD.substring(0, 60) + "00001004";
        return Stream.of(
                Arguments.of("", "has 0 characters, fewer than the 68"),
                Arguments.of(digits68.substring(1), "has 67 characters, fewer than the 68"),
                Arguments.of("x".repeat(67), "has 67 characters"),
                Arguments.of(digits68.substring(0, 4) + "a" + digits68.substring(5), "'a' at position 5"),
                Arguments.of("-" + digits68, "'-' at position 1"),
                Arguments.of("+" + digits68, "'+' at position 1"),
                Arguments.of(digits68 + " ", "U+0020 at position 69"),
                Arguments.of(digits68 + "\n", "U+000A at position 69"),
                Arguments.of(digits68.substring(0, 61) + "\uff11" + digits68.substring(62), "U+FF11 at position 62"),
                Arguments.of(digits68.substring(0, 10) + "\u0000" + digits68.substring(10), "U+0000 at position 11"));
    }

    @ParameterizedTest
    @MethodSource("malformedTexts")
    void malformedTextIsRefusedSayingWhatIsWrong(String text, String expected) {
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> Ciphertext.parse(text));
        assertTrue(e.getMessage().contains(expected), e.getMessage());
    }

    @Test
    void theLibrarysKeyFilesMatchTheKeysTheOtherSuitesCheckWith() throws IOException {
        assumeTrue(System.getProperty("tolvk.test.keys") != null, "no id n d key file in this suite");
        for (Keys.Pair pair : Keys.all().values()) {
            RSAPrivateKey key = key(pair.id());
            assertEquals(pair.modulus(), key.getModulus(), "modulus of " + pair.id());
            assertEquals(pair.privateExponent(), key.getPrivateExponent(), "private exponent of " + pair.id());
        }
    }

    /** The jar's key table is the one of the library it carries: each private key of the suite matches its id. */
    @Test
    void theJarsKeyTableHoldsThePublicHalvesOfTheSuitesKeys() {
        Map<Integer, RSAPublicKey> table = KeyTable.publicKeys();
        assertEquals(10, table.size());
        int id = 1004;
        for (Map.Entry<Integer, RSAPublicKey> entry : table.entrySet()) {
            assertEquals(id, entry.getKey());
            assertEquals(key(id).getModulus(), entry.getValue().getModulus(), "modulus of " + id);
            assertEquals(EXPONENT, entry.getValue().getPublicExponent());
            assertEquals(id, KeyTable.idOf(entry.getValue().getModulus()));
            id++;
        }
        assertThrows(IllegalArgumentException.class, () -> KeyTable.publicKey(1014));
        assertThrows(UnsupportedOperationException.class, () -> table.remove(1004));
    }

    /**
     * The keys the jar makes and reads serve the runtime's own RSA too: the
     * table's key encrypts and the file's key decrypts in its cipher, and
     * its key factory encodes both as the keys themselves do.
     */
    @Test
    void theKeysServeTheRuntimesRsa() throws Exception {
        RSAPublicKey table = KeyTable.publicKey(1004);
        RSAPrivateKey file = key(1004);
        BigInteger message = new BigInteger(HEAD);
        Cipher cipher = Cipher.getInstance("RSA/ECB/NoPadding");
        cipher.init(Cipher.ENCRYPT_MODE, table);
        byte[] encrypted = cipher.doFinal(message.toByteArray());
        assertEquals(message.modPow(EXPONENT, table.getModulus()), new BigInteger(1, encrypted));
        cipher.init(Cipher.DECRYPT_MODE, file);
        assertEquals(message, new BigInteger(1, cipher.doFinal(encrypted)));

        KeyFactory rsa = KeyFactory.getInstance("RSA");
        assertArrayEquals(rsa.translateKey(table).getEncoded(), table.getEncoded());
        assertArrayEquals(rsa.translateKey(file).getEncoded(), file.getEncoded());
    }

    /**
     * A key file's DER cut anywhere, or with any byte forged, is refused with
     * an IllegalArgumentException that says why (or, where the forged byte
     * is a digit of a number, read); nothing else is thrown.
     */
    @Test
    void truncatedAndForgedKeyEncodingsAreRefused() {
        byte[] der = key(1004).getEncoded();
        for (int length = 0; length < der.length; length++) {
            byte[] cut = Arrays.copyOf(der, length);
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                    () -> PrivateKeyFile.decode(cut), "cut at " + length);
            assertTrue(e.getMessage().startsWith("not an RSA private key ("), e.getMessage());
        }
        for (int at = 0; at < der.length; at++) {
            for (int value : new int[] {0x00, 0x7f, 0x80, 0x83, 0x84, 0xff}) {
                byte[] forged = der.clone();
                forged[at] = (byte) value;
                try {
                    PrivateKeyFile.decode(forged);
                } catch (IllegalArgumentException e) {
                    assertFalse(e.getMessage().matches(".*(Exception|Error)\\b.*"), e.getMessage());
                }
            }
        }
    }

    /**
     * What the runtime's key reader refuses and a looser reader let through:
     * bytes after the key inside the PrivateKeyInfo, and moduli of sizes no
     * RSA key of the runtime has.
     */
    @Test
    void keyEncodingsTheRuntimeRefuses() {
        RSAPrivateCrtKey key = (RSAPrivateCrtKey) key(1004);
        byte[] trailing = Der.pkcs8(Der.rsaKey(key, crtOf(key)), Der.element(Der.OCTET_STRING, new byte[47_000]));
        assertThrows(IllegalArgumentException.class, () -> PrivateKeyFile.decode(trailing));
        for (int bits : new int[] {256, 17_000}) {
            BigInteger modulus = BigInteger.ONE.shiftLeft(bits - 1).setBit(0);
            BigInteger[] numbers = {modulus, EXPONENT, BigInteger.valueOf(3), BigInteger.valueOf(5),
                BigInteger.valueOf(7), BigInteger.ONE, BigInteger.ONE, BigInteger.ONE};
            byte[] odd = Der.pkcs8(Der.rsaKey(numbers), new byte[0]);
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                    () -> PrivateKeyFile.decode(odd), bits + " bits");
            assertTrue(e.getMessage().startsWith("not an RSA private key"), e.getMessage());
        }
    }

    private static BigInteger[] crtOf(RSAPrivateCrtKey key) {
        return new BigInteger[] {key.getPrimeP(), key.getPrimeQ(), key.getPrimeExponentP(),
            key.getPrimeExponentQ(), key.getCrtCoefficient()};
    }

    /**
     * A key without its CRT numbers (all 0) decrypts with its private
     * exponent; one whose CRT numbers are negated is damaged, and says so
     * instead of failing in the arithmetic.
     */
    @Test
    void keysWithoutOrWithBrokenCrtNumbers() throws Exception {
        RSAPrivateCrtKey key = (RSAPrivateCrtKey) key(1004);
        BigInteger message = new BigInteger(HEAD);
        BigInteger number = message.modPow(EXPONENT, key.getModulus());
        String digits = number.toString();
        Ciphertext ciphertext = Ciphertext.parse(digits.substring(0, 60) + "00001004" + digits.substring(60));

        BigInteger[] zeros = new BigInteger[5];
        Arrays.fill(zeros, BigInteger.ZERO);
        RSAPrivateKey withoutCrt = PrivateKeyFile.decode(Der.pkcs8(Der.rsaKey(key, zeros), new byte[0]));
        assertFalse(RsaDecryptor.of(withoutCrt).usesCrt());
        assertEquals(HEAD, ciphertext.decrypt(withoutCrt));
        assertTrue(RsaDecryptor.of(key).usesCrt());

        BigInteger[] negated = Arrays.stream(crtOf(key)).map(BigInteger::negate).toArray(BigInteger[]::new);
        RSAPrivateKey broken = PrivateKeyFile.decode(Der.pkcs8(Der.rsaKey(key, negated), new byte[0]));
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> ciphertext.decrypt(broken));
        assertTrue(e.getMessage().endsWith("the key is damaged"), e.getMessage());
    }

    /** A second of the clock for each key position, from the C library generator's model. */
    private static Map<Integer, Long> aSecondForEachKey() throws Exception {
        long first = 1767225600L;
        List<String> args = new ArrayList<>(List.of("first-rand"));
        for (int i = 0; i < 200; i++) {
            args.add(Long.toString(first + i));
        }
        List<String> positions = Tolvk.libcModel(args.toArray(String[]::new));
        Map<Integer, Long> seconds = new LinkedHashMap<>();
        for (int i = 0; i < positions.size() && seconds.size() < 10; i++) {
            seconds.putIfAbsent(Integer.parseInt(positions.get(i)), first + i);
        }
        assertEquals(10, seconds.size(), "200 seconds cover every key");
        return seconds;
    }

    @Test
    void everyKeyOfTheTableRoundTripsThroughTheLibrary() throws Exception {
        String message = "2718281828459045235360287471352662497757247093699959574966967627724076630353";
        for (Map.Entry<Integer, Long> pick : aSecondForEachKey().entrySet()) {
            int id = 1004 + pick.getKey();
            String text = Tolvk.cliAt(pick.getValue(), "UTC", "encrypt", message).lines().get(0);
            Ciphertext ciphertext = Ciphertext.parse(text);
            assertEquals(id, ciphertext.keyId(), "key at second " + pick.getValue());
            RSAPrivateKey key = key(id);
            assertEquals(new BigInteger(message).modPow(EXPONENT, key.getModulus()), ciphertext.number(),
                    "encrypted under the modulus of key file " + id);
            assertEquals(message, ciphertext.decrypt(key));
        }
    }

    @Test
    void messagesComeBackAsTheirResidue() {
        SecurityService service = new SecurityService();
        List<String> messages = List.of("2", "-1", "-" + HEAD, HEAD + HEAD + HEAD + HEAD + HEAD + HEAD + "7x12");
        for (String message : messages) {
            Ciphertext ciphertext = Ciphertext.parse(service.encrypt(message));
            RSAPrivateKey key = key(ciphertext.keyId());
            String number = message.replaceAll("x.*", "");
            BigInteger residue = new BigInteger(number).mod(key.getModulus());
            assertEquals(residue.toString(), ciphertext.decrypt(key), message);
        }
    }

    @Test
    void decodeAndDecryptOnTheCommandLine() throws Exception {
        String message = "4669201609102990671853203820466201617258185577475768632745651343004134330211";
        String text = new SecurityService().encrypt(message);
        Ciphertext ciphertext = Ciphertext.parse(text);

        Outcome decoded = main("decode", text);
        assertEquals(0, decoded.status(), decoded.err().toString());
        assertEquals(List.of("key-id " + ciphertext.keyIdText(), "ciphertext " + ciphertext.number()),
                decoded.out());

        String file = keyFile(ciphertext.keyId()).toString();
        Tolvk.Run run = Tolvk.cli(Map.of(), "decrypt", "--key", file, text);
        assertEquals(0, run.status(), run.err());
        assertEquals(List.of(message), run.lines());
        assertEquals("", run.err());

        Outcome joined = main("decrypt", "--key=" + file, text);
        assertEquals(0, joined.status(), joined.err().toString());
        assertEquals(List.of(message), joined.out());
    }

    private static Path write(String name, String text) throws IOException {
        return write(scratch.resolve(name), text);
    }

    private static Path write(Path file, String text) throws IOException {
        return Files.writeString(file, text, StandardCharsets.US_ASCII);
    }

    private static String pem(String label, byte[] der) {
        return "-----BEGIN " + label + "-----\n"
                + Base64.getMimeEncoder(64, "\n".getBytes(StandardCharsets.US_ASCII)).encodeToString(der)
                + "\n-----END " + label + "-----\n";
    }

    /** The PKCS#8 encoding of {@code key} with {@code privateExponent} in place of its own. */
    private static byte[] pkcs8(RSAPrivateCrtKey key, BigInteger privateExponent) {
        BigInteger[] numbers = {key.getModulus(), key.getPublicExponent(), privateExponent, key.getPrimeP(),
            key.getPrimeQ(), key.getPrimeExponentP(), key.getPrimeExponentQ(), key.getCrtCoefficient()};
        return Der.pkcs8(Der.rsaKey(numbers), new byte[0]);
    }

    private static String text1004;
    private static final Map<String, Path> keyFiles = new LinkedHashMap<>();

    /** Key files of every wrong kind, and a ciphertext named for key 1004. */
    @BeforeAll
    static void wrongKeyFiles() throws Exception {
        RSAPrivateCrtKey key1004 = (RSAPrivateCrtKey) key(1004);
        text1004 = HEAD.substring(0, 60) + "00001004" + "123";
        KeyPairGenerator rsa = KeyPairGenerator.getInstance("RSA");
        rsa.initialize(2048);
        KeyPair large = rsa.generateKeyPair();
        KeyPairGenerator ec = KeyPairGenerator.getInstance("EC");
        ec.initialize(256);
        keyFiles.put("public", write("public.pem", pem("PUBLIC KEY", large.getPublic().getEncoded())));
        keyFiles.put("pkcs1", write("pkcs1.pem", pem("RSA PRIVATE KEY", new byte[] {48, 0})));
        keyFiles.put("encrypted", write("encrypted.pem", pem("ENCRYPTED PRIVATE KEY", new byte[] {48, 0})));
        keyFiles.put("ec", write("ec.pem", pem("PRIVATE KEY", ec.generateKeyPair().getPrivate().getEncoded())));
        keyFiles.put("not-base64", write("bad.pem", "-----BEGIN PRIVATE KEY-----\nMII*!\n-----END PRIVATE KEY-----\n"));
        keyFiles.put("not-der", write("junk.pem", pem("PRIVATE KEY", new byte[] {1, 2, 3})));
        keyFiles.put("text", write("text.pem", "not a key\n"));
        keyFiles.put("other-id", Files.copy(keyFile(1005), scratch.resolve("1005.pem")));
        Path upperCase = Files.createDirectory(scratch.resolve("upper"));
        keyFiles.put("1004.PEM-holding-1005", Files.copy(keyFile(1005), upperCase.resolve("1004.PEM")));
        Path named = Files.createDirectory(scratch.resolve("named"));
        keyFiles.put("1004.pem-holding-1005", Files.copy(keyFile(1005), named.resolve("1004.pem")));
        keyFiles.put("not-an-id", Files.copy(keyFile(1005), scratch.resolve("receiver.pem")));
        Path largeFolder = Files.createDirectory(scratch.resolve("large"));
        keyFiles.put("2048-bit", write(largeFolder.resolve("1004.pem"), pem("PRIVATE KEY",
                large.getPrivate().getEncoded())));
        // Key 1004 with key 1005's private exponent: a damaged file, not a wrong one.
        keyFiles.put("damaged", write("damaged.pem", pem("PRIVATE KEY",
                pkcs8(key1004, key(1005).getPrivateExponent()))));
        String pem1004 = Files.readString(keyFile(1004), StandardCharsets.US_ASCII);
        keyFiles.put("two-keys", write("two.pem", pem1004 + Files.readString(keyFile(1005), StandardCharsets.US_ASCII)));
        keyFiles.put("begin-lines", write("begin-lines.pem", "-----BEGIN PRIVATE KEY-----\n".repeat(3)));
        keyFiles.put("no-end", write("no-end.pem", pem1004.replace("-----END PRIVATE KEY-----", "")));
        keyFiles.put("oversized", write("oversized.pem", pem1004 + "\n".repeat(PrivateKeyFile.MAX_BYTES)));
        keyFiles.put("missing", scratch.resolve("missing.pem"));
        keyFiles.put("folder", scratch);
    }

    static Stream<Arguments> failingCommands() {
        return Stream.of(
                Arguments.of(List.of("decode", "12"), 1, "fewer than the 68"),
                Arguments.of(List.of("decode", HEAD + "000010x4"), 1, "'x' at position 69"),
                Arguments.of(List.of("decrypt", "--key", "@1004", "4" + HEAD), 1, "fewer than the 68"),
                Arguments.of(List.of("decrypt", "--key", "public", "@text"), 1, "holds a public key"),
                Arguments.of(List.of("decrypt", "--key", "pkcs1", "@text"), 1, "PKCS#1"),
                Arguments.of(List.of("decrypt", "--key", "encrypted", "@text"), 1, "encrypted"),
                Arguments.of(List.of("decrypt", "--key", "ec", "@text"), 1, "not an RSA private key"),
                Arguments.of(List.of("decrypt", "--key", "not-base64", "@text"), 1, "not base64"),
                Arguments.of(List.of("decrypt", "--key", "not-der", "@text"), 1, "not an RSA private key"),
                Arguments.of(List.of("decrypt", "--key", "text", "@text"), 1, "no PEM private key"),
                Arguments.of(List.of("decrypt", "--key", "other-id", "@text"), 1,
                        "holds the private key of key 1005, and the ciphertext was made with key 1004"),
                Arguments.of(List.of("decrypt", "--key", "1004.PEM-holding-1005", "@text"), 1,
                        "1004.PEM: it holds the private key of key 1005"),
                Arguments.of(List.of("decrypt", "--key", "1004.pem-holding-1005", "@text"), 1,
                        "1004.pem: it holds the private key of key 1005"),
                Arguments.of(List.of("decrypt", "--key=not-an-id", "@text"), 1,
                        "receiver.pem: it holds the private key of key 1005"),
                Arguments.of(List.of("decrypt", "--key", "2048-bit", "@text"), 1,
                        "a 2048-bit key that is in no entry of the key table"),
                Arguments.of(List.of("decrypt", "--key", "damaged", "@text"), 1, "the key is damaged"),
                Arguments.of(List.of("decrypt", "--key", "two-keys", "@text"), 1,
                        "holds 2 private keys; a key file holds exactly one"),
                Arguments.of(List.of("decrypt", "--key", "begin-lines", "@text"), 1, "holds 3 private keys"),
                Arguments.of(List.of("decrypt", "--key", "no-end", "@text"), 1,
                        "the private key has no \"-----END PRIVATE KEY-----\" line"),
                Arguments.of(List.of("decrypt", "--key", "oversized", "@text"), 1,
                        "larger than 64 KiB, which no private key file is"),
                Arguments.of(List.of("decrypt", "--key", "@1004", "@unknown-id"), 1,
                        "the ciphertext is corrupted: it names key 00001099, and key id 1099 is not in the key table"),
                Arguments.of(List.of("decrypt", "--key", "missing", "@text"), 1, "does not exist"),
                Arguments.of(List.of("decrypt", "--key", "folder", "@text"), 1, "cannot be read"),
                Arguments.of(List.of("decrypt", "--key", "@1004", "@modulus"), 1,
                        "the ciphertext is corrupted: its number is not below the modulus of key 1004"),
                Arguments.of(List.of("decrypt", "--key", "2048-bit", "@modulus"), 1, "the ciphertext is corrupted"),
                Arguments.of(List.of("decrypt", "--key=", "@text"), 2, "decrypt takes --key FILE CIPHERTEXT; FILE is empty"),
                Arguments.of(List.of("decrypt", "@text"), 2, "wrong number of arguments"),
                Arguments.of(List.of("decrypt", "--key", "@1004"), 2, "wrong number of arguments"),
                Arguments.of(List.of("decrypt", "--kee", "@1004", "@text"), 2, "decrypt takes --key FILE CIPHERTEXT"),
                Arguments.of(List.of("decode"), 2, "wrong number of arguments"),
                Arguments.of(List.of("decode", "@text", "@text"), 2, "wrong number of arguments"));
    }

    /** "@text": the ciphertext named for key 1004; "@1004": its key file; "@modulus": key 1004's modulus as a ciphertext; other names: the wrong key files. */
    private static String[] resolve(List<String> args) {
        return args.stream().map(arg -> switch (arg) {
            case "@text" -> text1004;
            case "@unknown-id" -> HEAD.substring(0, 60) + "00001099" + "123";
            case "@1004" -> keyFile(1004).toString();
            case "@modulus" -> {
                String n = key(1004).getModulus().toString();
                yield n.substring(0, 60) + "00001004" + n.substring(60);
            }
            default -> arg.startsWith("--key=") && keyFiles.containsKey(arg.substring(6))
                    ? "--key=" + keyFiles.get(arg.substring(6))
                    : keyFiles.containsKey(arg) ? keyFiles.get(arg).toString() : arg;
        }).toArray(String[]::new);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("failingCommands")
    void failuresAreOneLineAndAStatus(List<String> args, int status, String expected) {
        Outcome outcome = main(resolve(args));
        assertEquals(status, outcome.status(), outcome.err().toString());
        assertEquals(List.of(), outcome.out());
        assertEquals(1, outcome.err().size(), outcome.err().toString());
        String line = outcome.err().get(0);
        assertTrue(line.startsWith("tolvk: "), line);
        assertTrue(line.contains(expected), line);
    }

    @Test
    void theJarPrintsNoStackTrace() throws Exception {
        List<List<String>> commands = List.of(
                List.of("decode", "0123"),
                List.of("decrypt", "--key", "ec", "@text"),
                List.of("decrypt", "--key", "missing", "@text"));
        for (List<String> command : commands) {
            Tolvk.Run run = Tolvk.cli(Map.of(), resolve(command));
            assertNotEquals(0, run.status(), command.toString());
            assertEquals("", run.out());
            List<String> err = run.err().lines().toList();
            assertEquals(1, err.size(), run.err());
            assertTrue(err.get(0).startsWith("tolvk: "), run.err());
            assertFalse(run.err().contains("\tat "), run.err());
        }
    }
}
