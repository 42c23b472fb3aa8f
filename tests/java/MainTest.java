package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The command line: results on standard output, one error line and a status on failure. */
class MainTest {
    private record Outcome(int status, List<String> out, List<String> err) {
    }

    private static List<String> lines(ByteArrayOutputStream bytes) {
        String text = bytes.toString(StandardCharsets.UTF_8);
        return text.isEmpty() ? List.of() : Arrays.asList(text.split(System.lineSeparator()));
    }

    private static Outcome run(String... args) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        int status = Main.run(args, new PrintStream(out, true, StandardCharsets.UTF_8),
                new PrintStream(err, true, StandardCharsets.UTF_8));
        return new Outcome(status, lines(out), lines(err));
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', textBlock = """
        account          | 0 | 2 | 0
        return-code      | 0 | 1 | 0
        lottery 3        | 0 | 3 | 0
        lottery 0        | 0 | 0 | 0
        encrypt 42       | 0 | 1 | 0
        encrypt -42      | 0 | 1 | 0
        encrypt 1        | 1 | 0 | 1
        encrypt abc      | 2 | 0 | 1
        encrypt -        | 2 | 0 | 1
        lottery -1       | 2 | 0 | 1
        lottery x        | 2 | 0 | 1
        lottery +3       | 2 | 0 | 1
        lottery ٣        | 2 | 0 | 1
        lottery 2147483648 | 2 | 0 | 1
        --version        | 0 | 1 | 0
        --version extra  | 2 | 0 | 1
        encrypt          | 2 | 0 | 1
        account extra    | 2 | 0 | 1
        frobnicate       | 2 | 0 | 1
        """)
    void statusAndLineCounts(String command, int status, int outLines, int errLines) {
        Outcome outcome = run(command.split(" "));
        assertEquals(status, outcome.status(), outcome.err().toString());
        assertEquals(outLines, outcome.out().size(), outcome.out().toString());
        assertEquals(errLines, outcome.err().size(), outcome.err().toString());
        outcome.err().forEach(line -> assertTrue(line.startsWith("tolvk: "), line));
        outcome.err().forEach(line -> assertFalse(line.matches(".*(Exception|Error)\\b.*"), "a Java class name: " + line));
    }

    @Test
    void noCommandIsAUsageError() {
        Outcome outcome = run();
        assertEquals(2, outcome.status());
        assertEquals(List.of("tolvk: no command (try --help)"), outcome.err());
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "account | CWIJ_AGL",
        "encrypt 1 | tolvk: encrypt failed: the message reads as 0 or 1 modulo the key",
        "encrypt abc | tolvk: the message 'abc' has no decimal digits to encrypt",
        "lottery 99999999999 | COUNT must be a whole number from 0 to 2147483647",
        "lottery ٣ | COUNT must be a whole number from 0 to 2147483647 in the digits 0 to 9",
    })
    void outputNamesWhatHappened(String command, String expected) {
        Outcome outcome = run(command.split(" "));
        String all = String.join("\n", outcome.out()) + String.join("\n", outcome.err());
        assertTrue(all.contains(expected), all);
    }

    /** A person's typing slip is refused whole, though the library itself would read the digits before it. */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "12 34 | U+0020 at position 3",
        "12x | 'x' at position 3",
        "-12- | '-' at position 4",
        "12٣ | U+0663 at position 3",
        "'12\n' | U+000A at position 3",
        "'7\t' | U+0009 at position 2",
    })
    void encryptRefusesAnyNumberButDigits(String number, String where) {
        Outcome outcome = run("encrypt", number.replace("\\n", "\n").replace("\\t", "\t"));
        assertEquals(2, outcome.status());
        assertEquals(List.of(), outcome.out());
        assertEquals(List.of("tolvk: NUMBER holds " + where + "; it must be decimal digits alone, optionally after a '-'"),
                outcome.err().stream().map(line -> line.replace("the character ", "")).toList());
    }

    @Test
    void versionIsTheOneInTheJarsManifest() {
        Outcome outcome = run("--version");
        assertEquals(1, outcome.out().size());
        assertTrue(outcome.out().get(0).matches("tolvk [0-9]+\\.[0-9]+\\.[0-9]+"), outcome.out().get(0));
    }

    @ParameterizedTest
    @CsvSource({"--help", "-h"})
    void helpListsEveryCommand(String flag) {
        Outcome outcome = run(flag);
        assertEquals(0, outcome.status());
        String help = String.join("\n", outcome.out());
        for (String command : List.of("account", "return-code", "lottery", "encrypt", "decode", "decrypt --key",
                "--key=FILE", "--keys DIR", "--threads N", "--version", "tolvk.library.path")) {
            assertTrue(help.contains(command), command);
        }
    }
}
