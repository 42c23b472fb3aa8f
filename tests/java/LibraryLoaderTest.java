package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** How the jar finds its library: the command line in JVMs of their own, given no library property. */
class LibraryLoaderTest {
    @TempDir
    Path tmp;

    /** The jar's command line with -Xcheck:jni and these JVM options, without -Dtolvk.library.path. */
    private static Tolvk.Run jar(List<String> jvmOptions, String... args) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(List.of(
                Path.of(System.getProperty("java.home"), "bin", "java").toString(), "-Xcheck:jni"));
        command.addAll(jvmOptions);
        command.addAll(List.of("-jar", Tolvk.property("tolvk.jar")));
        command.addAll(List.of(args));
        Tolvk.Run run = Tolvk.run(command, Map.of());
        assertFalse(run.err().contains("WARNING"), "JNI check warned: " + run.err());
        return run;
    }

    private List<String> leftIn(Path folder) throws IOException {
        try (Stream<Path> files = Files.list(folder)) {
            return files.map(Path::toString).toList();
        }
    }

    @Test
    void theJarAloneAnswersAndLeavesNoCopyBehind() throws Exception {
        Tolvk.Run run = jar(List.of("-Dtolvk.tmpdir=" + tmp), "account");
        assertEquals(0, run.status(), run.err());
        assertEquals(List.of("CWIJ_AGL", "KTRWVH"), run.lines());
        assertEquals(List.of(), leftIn(tmp));
    }

    @Test
    void jvmsStartingTogetherEachLoadTheirOwnCopy() throws Exception {
        int jvms = 4;
        ExecutorService pool = Executors.newFixedThreadPool(jvms);
        try {
            List<Future<Tolvk.Run>> runs = new ArrayList<>();
            for (int i = 0; i < jvms; i++) {
                runs.add(pool.submit(() -> jar(List.of("-Dtolvk.tmpdir=" + tmp), "encrypt", "271828182845904523536")));
            }
            for (Future<Tolvk.Run> run : runs) {
                Tolvk.Run done = run.get();
                assertEquals(0, done.status(), done.err());
                Keys.check("271828182845904523536", done.lines().get(0));
            }
        } finally {
            pool.shutdownNow();
        }
        assertEquals(List.of(), leftIn(tmp));
    }

    @Test
    void aLibraryOnJavaLibraryPathComesBeforeTheJarsCopy() throws Exception {
        // Not a library at all: the failure shows which file was chosen.
        Path folder = Files.createDirectory(tmp.resolve("lib"));
        Path impostor = Files.writeString(folder.resolve("libtolvk.so"), "not an ELF file");
        Tolvk.Run run = jar(List.of("-Djava.library.path=/nonexistent:" + folder), "account");
        assertEquals(1, run.status());
        assertTrue(run.err().contains(impostor.toString()), run.err());
    }

    @Test
    void thePropertysPathComesBeforeJavaLibraryPath() throws Exception {
        Path folder = Files.createDirectory(tmp.resolve("lib"));
        Files.writeString(folder.resolve("libtolvk.so"), "not an ELF file");
        Tolvk.Run run = jar(List.of("-Djava.library.path=" + folder,
                "-Dtolvk.library.path=" + Tolvk.property("tolvk.library.path")), "account");
        assertEquals(0, run.status(), run.err());
    }

    @Test
    void anUnwritableFolderForTheCopyIsNamedWithTheWayOut() throws Exception {
        Path missing = tmp.resolve("missing");
        Tolvk.Run run = jar(List.of("-Dtolvk.tmpdir=" + missing), "account");
        assertEquals(1, run.status());
        assertTrue(run.err().contains(missing.toString()) && run.err().contains("-Dtolvk.tmpdir="), run.err());
    }

    @Test
    void aPlatformWithoutALibraryIsNamedWithThePlacesLookedAt() throws Exception {
        Tolvk.Run run = jar(List.of("-Dos.arch=riscv64"), "account");
        assertEquals(1, run.status());
        for (String named : List.of("linux-riscv64", "tolvk.library.path", "java.library.path", "tolvk.jar")) {
            assertTrue(run.err().contains(named), named + " in " + run.err());
        }
    }

    @ParameterizedTest(name = "{0} {1} -> {3}")
    @CsvSource({
        "Linux, amd64, armel, linux-x86-64",
        "Linux, x86_64, armel, linux-x86-64",
        "Linux, aarch64, armel, linux-arm64",
        "Linux, arm, armel, linux-armel",
        "Linux, arm, armhf, linux-armhf",
        "Mac OS X, aarch64, armel, macosx-arm64",
    })
    void platformNames(String osName, String osArch, String floatAbi, String expected) {
        assertEquals(expected, LibraryLoader.platformName(osName, osArch, () -> floatAbi));
    }

    /** An ELF header: 32- or 64-bit, little-endian, for the machine and with the flags given. */
    private static byte[] elfHeader(int elfClass, int machine, int flags) {
        byte[] header = new byte[64];
        header[0] = 0x7f;
        header[1] = 'E';
        header[2] = 'L';
        header[3] = 'F';
        header[4] = (byte) elfClass;
        header[5] = 1;
        header[18] = (byte) machine;
        header[19] = (byte) (machine >> 8);
        for (int i = 0; i < 4; i++) {
            header[36 + i] = (byte) (flags >> (8 * i));
        }
        return header;
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "Debian armel executable,                 1, 40, 0x05000200, '',        armel",
        "Debian armhf executable,                 1, 40, 0x05000400, '',        armhf",
        "hard-float flag wins over the property,  1, 40, 0x05000400, gnueabi,   armhf",
        "no float flag: the property decides,     1, 40, 0x05000000, gnueabihf, armhf",
        "no float flag: the property decides,     1, 40, 0x05000000, gnueabi,   armel",
        "no float flag and no property,           1, 40, 0x05000000, '',        arm",
        "not an ARM executable,                   1, 3,  0x00000200, '',        arm",
        "64-bit executable,                       2, 40, 0x05000200, '',        arm",
    })
    void floatAbiFromTheExecutablesHeader(String label, int elfClass, int machine, String flags, String property,
            String expected) {
        byte[] header = elfHeader(elfClass, machine, Integer.decode(flags));
        assertEquals(expected, LibraryLoader.armFloatAbi(header, property), label);
    }

    @Test
    void floatAbiOfTheArmelLibraryThisBuildPacks() throws Exception {
        String armelLibrary = System.getProperty("tolvk.test.armel_library", "");
        assumeFalse(armelLibrary.isEmpty(), "this build packs no armel library");
        byte[] header = Files.readAllBytes(Path.of(armelLibrary));
        assertEquals("armel", LibraryLoader.armFloatAbi(Arrays.copyOf(header, 52), ""));
        assertEquals("arm", LibraryLoader.armFloatAbi(new byte[0], ""), "no header at all");
    }
}
