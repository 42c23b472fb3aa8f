package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PipedInputStream;
import java.io.PipedOutputStream;
import java.io.PrintStream;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * decrypt --keys DIR [FILE]: a stream of ciphertexts decrypted on several
 * threads, one output line per input line in order, every refusal on
 * standard error at its line number, a summary and a status.
 */
class BatchDecryptTest {
    /** The folder lacks 1011 to 1013: their ciphertexts are refused for that. */
    private static final List<Integer> FOLDER_IDS = List.of(1004, 1005, 1006, 1007, 1008, 1009, 1010);
    private static final BigInteger MESSAGE = new BigInteger("1414213562373095048801688724209698078569671875376948");

    @TempDir
    static Path scratch;

    private static Path keys;

    @BeforeAll
    static void keyFolder() throws IOException {
        keys = Made.keyFolder(scratch, "keys", FOLDER_IDS);
    }

    private record Outcome(int status, List<String> out, List<String> err, String rawErr) {
    }

    /** Lines as a terminal shows them: what follows the last carriage return of each. */
    private static List<String> lines(String text) {
        if (text.isEmpty()) {
            return List.of();
        }
        List<String> lines = new ArrayList<>(Arrays.asList(text.split(System.lineSeparator(), -1)));
        lines.remove(lines.size() - 1);
        return lines.stream().map(line -> line.substring(line.lastIndexOf('\r') + 1).stripTrailing()).toList();
    }

    private static Outcome decrypt(InputStream in, boolean progress, String... args) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        int status = Main.run(args, in, new PrintStream(out, true, StandardCharsets.UTF_8),
                new PrintStream(err, true, StandardCharsets.UTF_8), progress);
        String errText = err.toString(StandardCharsets.ISO_8859_1);
        return new Outcome(status, lines(out.toString(StandardCharsets.ISO_8859_1)), lines(errText), errText);
    }

    private static Outcome decrypt(byte[] input, String... args) {
        return decrypt(new ByteArrayInputStream(input), false, args);
    }

    /** A line of the mixed input: its bytes, the output line it must give, and the start of its refusal if any. */
    private record Case(byte[] line, String output, String refusal) {
        static Case decrypted(String text, BigInteger message) {
            return new Case(text.getBytes(StandardCharsets.ISO_8859_1), message.toString(), null);
        }

        static Case refused(String text, String reason) {
            return refused(text.getBytes(StandardCharsets.ISO_8859_1), reason);
        }

        static Case refused(byte[] line, String reason) {
            return new Case(line, BatchDecryption.REFUSED, reason);
        }
    }

    /**
     * A few thousand lines: most decrypt, under every key of the folder, with
     * CRLF ends and blanks or tabs around some; the others are corrupted in
     * each way a ciphertext is refused, made under keys the folder lacks,
     * blank, binary junk or far too long.
     */
    private static List<Case> mixedInput(int count) {
        Random random = new Random(20261213);
        List<Case> cases = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            int id = 1004 + random.nextInt(10);
            BigInteger message = new BigInteger(1000, random);
            String text = Made.encrypted(id, message);
            int kind = random.nextInt(20);
            cases.add(switch (kind) {
                case 0 -> Case.refused(text.substring(0, 90) + "7a" + text.substring(92), "ciphertext holds 'a' at position 92");
                case 1 -> Case.refused(text.substring(0, 50), "ciphertext has 50 characters, fewer than the 68");
                case 2 -> Case.refused(text.substring(0, 60) + "00002025" + text.substring(68),
                        "the ciphertext is corrupted: it names key 00002025, and key id 2025 is not in the key table");
                case 3 -> Case.refused(Made.ciphertext(id, KeyTable.publicKey(id).getModulus().add(BigInteger.TWO)),
                        "the ciphertext is corrupted: its number is not below the modulus of key " + id);
                case 4 -> new Case(new byte[0], "", null);
                case 5 -> new Case(" \t \r".getBytes(StandardCharsets.US_ASCII), "", null);
                case 6 -> Case.refused(junk(random), "ciphertext h");
                case 7 -> Case.refused(text.substring(0, 150) + " " + text.substring(150), "ciphertext holds the character U+0020 at position 151");
                default -> FOLDER_IDS.contains(id)
                        ? Case.decrypted(kind % 3 == 0 ? text + "\r" : kind % 3 == 1 ? " \t" + text + "  " : text, message)
                        : Case.refused(text, "the ciphertext was made with key " + id + ", and the key folder " + keys
                                + " has no " + id + ".pem");
            });
        }
        cases.set(count / 2, Case.refused("4".repeat(InputLines.KEPT_BYTES + 1),
                "the line is " + (InputLines.KEPT_BYTES + 1) + " bytes long, longer than any ciphertext"));
        return cases;
    }

    /** Random bytes without a line feed, starting with one no text file holds. */
    private static byte[] junk(Random random) {
        byte[] bytes = new byte[1 + random.nextInt(400)];
        random.nextBytes(bytes);
        bytes[0] = 0;
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = bytes[i] == '\n' ? (byte) 0xff : bytes[i];
        }
        return bytes;
    }

    private static byte[] joined(List<Case> cases) {
        ByteArrayOutputStream input = new ByteArrayOutputStream();
        for (Case line : cases) {
            input.writeBytes(line.line());
            input.write('\n');
        }
        return input.toByteArray();
    }

    private static void assertAccountedFor(List<Case> cases, Outcome outcome) {
        assertEquals(cases.stream().map(Case::output).toList(), outcome.out());
        List<String> refusals = new ArrayList<>();
        long decrypted = 0;
        long blank = 0;
        for (int i = 0; i < cases.size(); i++) {
            Case line = cases.get(i);
            if (line.refusal() != null) {
                refusals.add("tolvk: line " + (i + 1) + ": " + line.refusal());
            } else if (line.output().isEmpty()) {
                blank++;
            } else {
                decrypted++;
            }
        }
        List<String> err = outcome.err();
        assertEquals(refusals.size() + 1, err.size(), "refusals and the summary");
        for (int i = 0; i < refusals.size(); i++) {
            assertTrue(err.get(i).startsWith(refusals.get(i)), err.get(i) + "\n  expected " + refusals.get(i));
        }
        assertEquals("tolvk: " + cases.size() + " lines: " + decrypted + " decrypted, " + refusals.size() + " refused, "
                + blank + " blank", err.get(err.size() - 1));
        assertEquals(refusals.isEmpty() ? 0 : 1, outcome.status());
    }

    @ParameterizedTest(name = "--threads {0}")
    @ValueSource(ints = {1, 2, 5})
    void everyLineOfAMixedInputIsAccountedForInOrder(int threads) {
        List<Case> cases = mixedInput(3000);
        Outcome outcome = decrypt(joined(cases), "decrypt", "--keys", keys.toString(), "--threads", "" + threads);
        assertAccountedFor(cases, outcome);
        assertFalse(outcome.rawErr().contains("\r"), "no progress line when not asked for");
    }

    /** The jar in a JVM of its own, reading a file: what a back office runs. */
    @Test
    void theJarDecryptsAFileWithItsDefaultThreads() throws Exception {
        List<Case> cases = mixedInput(400);
        Path input = Files.write(scratch.resolve("day.txt"), joined(cases));
        Tolvk.Run run = Tolvk.cli(Map.of(), "decrypt", "--keys=" + keys, input.toString());
        assertAccountedFor(cases, new Outcome(run.status(), lines(run.out()), lines(run.err()), run.err()));
        assertFalse(run.err().contains("\r"), "no progress line when standard error is a file");
    }

    static Stream<Arguments> oddInputs() {
        String good = Made.encrypted(1004, MESSAGE);
        String message = MESSAGE.toString();
        return Stream.of(
                Arguments.of("empty input", "", List.of(), "0 lines: 0 decrypted, 0 refused, 0 blank", 0),
                Arguments.of("blank lines", "\n \t\n\r\n", List.of("", "", ""), "3 lines: 0 decrypted, 0 refused, 3 blank", 0),
                Arguments.of("no line feed at the end", good, List.of(message), "1 line: 1 decrypted, 0 refused, 0 blank", 0),
                Arguments.of("CRLF and blanks around", "\t" + good + " \r\n  " + good + "\r\n", List.of(message, message),
                        "2 lines: 2 decrypted, 0 refused, 0 blank", 0),
                Arguments.of("a byte-order mark first", "\u00ef\u00bb\u00bf" + good + "\n\u00ef\u00bb\u00bf" + good + "\n",
                        List.of(message, "refused"), "2 lines: 1 decrypted, 1 refused, 0 blank", 1),
                Arguments.of("binary junk", "\u0000\u00ff\u0007\n" + good + "\n", List.of("refused", message),
                        "2 lines: 1 decrypted, 1 refused, 0 blank", 1),
                Arguments.of("a lone carriage return inside", good.substring(0, 100) + "\r" + good.substring(100) + "\n",
                        List.of("refused"), "1 line: 0 decrypted, 1 refused, 0 blank", 1));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("oddInputs")
    void oddInputs(String name, String input, List<String> out, String summary, int status) {
        Outcome outcome = decrypt(input.getBytes(StandardCharsets.ISO_8859_1), "decrypt", "--keys", keys.toString());
        assertEquals(out, outcome.out());
        assertEquals("tolvk: " + summary, outcome.err().get(outcome.err().size() - 1));
        assertEquals(status, outcome.status());
    }

    /**
     * A 10 MB line between two ciphertexts, in a JVM whose heap could not
     * hold it as text: it is refused and passed over, the others decrypt.
     */
    @Test
    void aTenMegabyteLineIsRefusedWithoutBeingHeld() throws Exception {
        String good = Made.encrypted(1005, MESSAGE);
        Path input = scratch.resolve("huge.txt");
        try (OutputStream out = Files.newOutputStream(input)) {
            out.write((good + "\n").getBytes(StandardCharsets.US_ASCII));
            byte[] digits = new byte[1 << 20];
            Arrays.fill(digits, (byte) '7');
            for (int i = 0; i < 10; i++) {
                out.write(digits);
            }
            out.write(("\n" + good + "\n").getBytes(StandardCharsets.US_ASCII));
        }
        Tolvk.Run run = Tolvk.run(List.of(Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                "-Xmx12m", "-jar", Tolvk.property("tolvk.jar"), "decrypt", "--keys", keys.toString(), input.toString()),
                Map.of());
        assertEquals(List.of(MESSAGE.toString(), "refused", MESSAGE.toString()), run.lines(), run.err());
        assertEquals(List.of("tolvk: line 2: the line is 10485760 bytes long, longer than any ciphertext (a line of over "
                + InputLines.KEPT_BYTES + " bytes is not read)", "tolvk: 3 lines: 2 decrypted, 1 refused, 0 blank"),
                run.err().lines().toList());
        assertEquals(1, run.status());
    }

    static Stream<Arguments> failedRuns() {
        return Stream.of(
                Arguments.of(List.of("--keys"), "tolvk: decrypt: --keys needs a value (try --help)"),
                Arguments.of(List.of("--keys="), "tolvk: decrypt: DIR of --keys is empty (try --help)"),
                Arguments.of(List.of("--threads", "2"), "tolvk: decrypt: --threads goes with --keys DIR (try --help)"),
                Arguments.of(List.of("--keys", "@keys", "--threads", "0"), "N of --threads must be a whole number from 1 to 256"),
                Arguments.of(List.of("--keys", "@keys", "--threads=two"), "N of --threads must be a whole number"),
                Arguments.of(List.of("--keys", "@keys", "--threads", "257"), "N of --threads must be a whole number"),
                Arguments.of(List.of("--keys", "@keys", "--keys", "@keys"), "--keys is given twice"),
                Arguments.of(List.of("--keys", "@keys", "a.txt", "b.txt"), "a batch reads one FILE"),
                Arguments.of(List.of("--keys", "@keys", "--key", "x.pem"), "a batch takes --keys DIR, --threads N and a FILE, not --key"),
                Arguments.of(List.of("--keys", "@missing"), "tolvk: decrypt failed: key folder @missing does not exist"),
                Arguments.of(List.of("--keys", "@keys", "@missing"), "tolvk: decrypt failed: input file @missing does not exist"),
                Arguments.of(List.of("--keys", "@keys", "@keys"), "tolvk: decrypt failed: input file @keys is a folder"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("failedRuns")
    void usageAndKeyFolderFailuresAreStatusTwo(List<String> args, String expected) {
        List<String> command = new ArrayList<>(List.of("decrypt"));
        args.forEach(arg -> command.add(arg.replace("@keys", keys.toString())
                .replace("@missing", scratch.resolve("missing").toString())));
        Outcome outcome = decrypt(new byte[0], command.toArray(String[]::new));
        assertEquals(2, outcome.status(), outcome.err().toString());
        assertEquals(List.of(), outcome.out());
        assertEquals(1, outcome.err().size(), outcome.err().toString());
        String expectedText = expected.replace("@keys", keys.toString()).replace("@missing", scratch.resolve("missing").toString());
        assertTrue(outcome.err().get(0).contains(expectedText), outcome.err().get(0));
        assertTrue(outcome.err().get(0).startsWith("tolvk: "), outcome.err().get(0));
    }

    /**
     * The jar tells a terminal on standard error from a file: under a
     * pseudo-terminal (util-linux's script) it shows the progress line while
     * the input waits, though its standard output goes to a file.
     */
    @Test
    void theJarShowsProgressOnATerminal() throws Exception {
        Path input = Files.writeString(scratch.resolve("three.txt"), (Made.encrypted(1008, MESSAGE) + "\n").repeat(3));
        Path log = scratch.resolve("terminal.log");
        String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
        String command = "(cat " + input + "; sleep 1.5; cat " + input + ") | " + java + " -jar " + Tolvk.property("tolvk.jar")
                + " decrypt --keys " + keys + " > " + scratch.resolve("terminal.out");
        Tolvk.Run run = Tolvk.run(List.of("script", "-qec", command, log.toString()), Map.of());
        assertEquals(0, run.status(), run.out() + run.err());
        String shown = Files.readString(log, StandardCharsets.ISO_8859_1);
        assertTrue(shown.contains("\rtolvk: 3 lines done, "), shown);
        assertTrue(shown.contains("tolvk: 6 lines: 6 decrypted, 0 refused, 0 blank"), shown);
        assertEquals(6, Files.readAllLines(scratch.resolve("terminal.out")).size());
    }

    /**
     * With a progress line, standard error shows the count of lines done
     * while the input waits, and the refusals and summary come out whole, the
     * progress line cleared before each.
     */
    @Test
    void theProgressLineNeverMixesWithTheOtherLines() throws Exception {
        String good = Made.encrypted(1006, MESSAGE) + "\n";
        PipedOutputStream feed = new PipedOutputStream();
        PipedInputStream in = new PipedInputStream(feed);
        Thread writer = new Thread(() -> {
            try (feed) {
                feed.write((good + good + good + "bad\n").getBytes(StandardCharsets.US_ASCII));
                feed.flush();
                Thread.sleep(1200);
                feed.write((good + good).getBytes(StandardCharsets.US_ASCII));
            } catch (IOException | InterruptedException e) {
                throw new IllegalStateException(e);
            }
        });
        writer.start();
        Outcome outcome = decrypt(in, true, "decrypt", "--keys", keys.toString(), "--threads", "2");
        writer.join();
        assertEquals(6, outcome.out().size());
        assertTrue(outcome.rawErr().contains("\rtolvk: 4 lines done, "), outcome.rawErr());
        assertEquals(List.of("tolvk: line 4: ciphertext has 3 characters, fewer than the 68 of its digits and key id",
                "tolvk: 6 lines: 5 decrypted, 1 refused, 0 blank"), outcome.err());
    }
}
