package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

/** What the tests share: paths handed in by the build, and child processes. */
final class Tolvk {
    private Tolvk() {
    }

    static String property(String name) {
        String value = System.getProperty(name);
        if (value == null || value.isEmpty()) {
            throw new IllegalStateException("system property " + name + " is not set (run through CTest)");
        }
        return value;
    }

    /** Output of a finished child process. */
    record Run(int status, String out, String err) {
        List<String> lines() {
            return out.isEmpty() ? List.of() : Arrays.asList(out.split("\n"));
        }
    }

    static Run run(List<String> command, Map<String, String> environment) throws IOException, InterruptedException {
        return run(command, environment, null);
    }

    /** The command run in `directory` (null: this process's own). */
    static Run run(List<String> command, Map<String, String> environment, Path directory)
            throws IOException, InterruptedException {
        ProcessBuilder builder = new ProcessBuilder(command);
        if (directory != null) {
            builder.directory(directory.toFile());
        }
        builder.environment().putAll(environment);
        Path out = Files.createTempFile("tolvk", ".out");
        Path err = Files.createTempFile("tolvk", ".err");
        try {
            builder.redirectOutput(out.toFile()).redirectError(err.toFile());
            Process process = builder.start();
            if (!process.waitFor(60, TimeUnit.SECONDS)) {
                process.destroyForcibly();
                throw new AssertionError("timed out: " + command);
            }
            return new Run(process.exitValue(), Files.readString(out, StandardCharsets.UTF_8),
                    Files.readString(err, StandardCharsets.UTF_8));
        } finally {
            Files.deleteIfExists(out);
            Files.deleteIfExists(err);
        }
    }

    /** The jar's command line, with -Xcheck:jni, in a JVM of its own. */
    static Run cli(Map<String, String> environment, String... args) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(List.of(
                Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                "-Xcheck:jni",
                "-D" + SecurityService.LIBRARY_PATH_PROPERTY + "=" + property("tolvk.library.path"),
                "-jar", property("tolvk.jar")));
        command.addAll(List.of(args));
        Run run = run(command, environment);
        assertFalse(run.err().contains("WARNING"), "JNI check warned: " + run.err());
        return run;
    }

    /** The command line under a clock frozen at `epochSecond`, in time zone `tz`. */
    static Run cliAt(long epochSecond, String tz, String... args) throws IOException, InterruptedException {
        Map<String, String> environment = Map.of(
                "LD_PRELOAD", property("tolvk.test.faketime"),
                "FAKETIME_FMT", "%s",
                "FAKETIME", Long.toString(epochSecond),
                // The JVM's own timers keep running; only the wall clock is pinned.
                "FAKETIME_DONT_FAKE_MONOTONIC", "1",
                "TZ", tz);
        Run run = cli(environment, args);
        assertEquals(0, run.status(), () -> "exit status, stderr: " + run.err());
        return run;
    }

    /** The C library generator's answers, from the helper program. */
    static List<String> libcModel(String... args) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(List.of(property("tolvk.test.libc_model")));
        command.addAll(List.of(args));
        Run run = run(command, Map.of());
        assertEquals(0, run.status(), run.err());
        return run.lines();
    }
}
