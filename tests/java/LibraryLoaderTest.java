package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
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
        return jarIn(null, Map.of(), jvmOptions, args);
    }

    /** The same, started in `directory` with `environment` added. */
    private static Tolvk.Run jarIn(Path directory, Map<String, String> environment, List<String> jvmOptions,
            String... args) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(List.of(java(), "-Xcheck:jni"));
        command.addAll(jvmOptions);
        command.addAll(List.of("-jar", Tolvk.property("tolvk.jar")));
        command.addAll(List.of(args));
        Tolvk.Run run = Tolvk.run(command, environment, directory);
        assertFalse(run.err().contains("WARNING"), "JNI check warned: " + run.err());
        return run;
    }

    private static String java() {
        return Path.of(System.getProperty("java.home"), "bin", "java").toString();
    }

    private List<String> leftIn(Path folder) throws IOException {
        try (Stream<Path> files = Files.list(folder)) {
            return files.map(Path::toString).toList();
        }
    }

    /**
     * A failure on the command line: status 1, one line of the jar's and no
     * stack trace. Other lines may only be the JVM's own warning about a
     * file it failed to load.
     */
    private static String oneLineFailure(Tolvk.Run run) {
        assertEquals(1, run.status(), run.err());
        assertEquals("", run.out());
        assertFalse(run.err().contains("\tat "), run.err());
        List<String> ours = run.err().lines().filter(line -> line.startsWith("tolvk: ")).toList();
        assertEquals(1, ours.size(), run.err());
        assertTrue(ours.get(0).startsWith("tolvk: account failed: "), run.err());
        return ours.get(0);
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

    /**
     * The copy's life, read from the system calls: a folder only this user
     * can enter, the file created there exclusively, and both names gone
     * before a byte is written, so that no other user can reach the file
     * and a kill at any later point leaves nothing behind. The library is
     * then loaded through that very descriptor. Each thread is traced to a
     * file of its own (-ff): in one shared trace a call that another thread
     * interrupts is split over two lines, which no pattern here would match.
     */
    @Test
    void theCopyHasNoNameBeforeItIsWritten() throws Exception {
        Path strace = Path.of("/usr/bin/strace");
        assumeTrue(Files.isExecutable(strace), "strace is not installed");
        Path traces = Files.createDirectory(tmp.resolve("traces"));
        Path base = Files.createDirectory(tmp.resolve("base"));
        List<String> command = List.of(strace.toString(), "-ff", "-o", traces.resolve("thread").toString(),
                "-e", "trace=mkdir,openat,unlink,rmdir,write", java(), "-Dtolvk.tmpdir=" + base,
                "-jar", Tolvk.property("tolvk.jar"), "account");
        Tolvk.Run run = Tolvk.run(command, Map.of());
        assertEquals(0, run.status(), run.err());

        String folder = base + "/tolvk-";
        List<String> calls = loaderThreadCalls(traces, line -> line.startsWith("mkdir(\"" + folder));
        int made = indexOf(calls, 0, line -> line.startsWith("mkdir(\"" + folder) && line.endsWith(", 0700) = 0"));
        String created = calls.get(made).replaceAll("mkdir\\(\"([^\"]+)\".*", "$1");
        int opened = indexOf(calls, made, line -> line.startsWith("openat(AT_FDCWD, \"" + created + "/libtolvk.so\", "
                + "O_WRONLY|O_CREAT|O_EXCL, 0600) = "));
        String descriptor = calls.get(opened).replaceAll(".* = ([0-9]+)$", "$1");
        int unlinked = indexOf(calls, opened, line -> line.equals("unlink(\"" + created + "/libtolvk.so\") = 0"));
        int removed = indexOf(calls, opened, line -> line.equals("rmdir(\"" + created + "\") = 0"));
        // The descriptor's number may have served an earlier file of the JVM's.
        int firstWrite = indexOf(calls, opened, line -> line.startsWith("write(" + descriptor + ", "));
        int loaded = indexOf(calls, opened, line -> line.matches("openat\\(AT_FDCWD, \"/proc/[0-9]+/fd/" + descriptor
                + "\", O_RDONLY\\|O_CLOEXEC\\) = .*"));
        assertTrue(made < opened && opened < unlinked && unlinked < removed && removed < firstWrite
                && firstWrite < loaded, String.join("\n", calls));
        assertEquals(List.of(traces.toString()),
                leftIn(tmp).stream().filter(p -> !p.equals(base.toString())).toList());
        assertEquals(List.of(), leftIn(base));
    }

    /** The calls of the one traced thread that has a line passing `test`. */
    private static List<String> loaderThreadCalls(Path traces, java.util.function.Predicate<String> test)
            throws IOException {
        List<List<String>> threads = new ArrayList<>();
        try (Stream<Path> files = Files.list(traces)) {
            for (Path file : files.toList()) {
                List<String> calls = Files.readAllLines(file);
                if (calls.stream().anyMatch(test)) {
                    threads.add(calls);
                }
            }
        }
        assertEquals(1, threads.size(), "threads that made the copy's folder");
        return threads.get(0);
    }

    /**
     * What a JVM killed between creating its copy and unlinking it leaves (its
     * folder, empty or with an empty copy) goes at the next start once it has
     * been left alone for a minute; anything else stays.
     */
    @Test
    void aKilledJvmsEmptyFolderGoesAtTheNextStart() throws Exception {
        FileTime twoMinutesAgo = FileTime.fromMillis(System.currentTimeMillis() - 120_000);
        Path emptyFolder = Files.createDirectory(tmp.resolve("tolvk-1"));
        Path emptyCopy = Files.createDirectory(tmp.resolve("tolvk-2"));
        Files.createFile(emptyCopy.resolve("libtolvk.so"));
        Path recent = Files.createDirectory(tmp.resolve("tolvk-3"));
        Path written = Files.createDirectory(tmp.resolve("tolvk-4"));
        Files.writeString(written.resolve("libtolvk.so"), "written");
        Path otherFile = Files.createDirectory(tmp.resolve("tolvk-5"));
        Files.createFile(otherFile.resolve("notes"));
        Path notOurs = Files.createDirectory(tmp.resolve("other-6"));
        for (Path folder : List.of(emptyFolder, emptyCopy, written, otherFile, notOurs)) {
            Files.setLastModifiedTime(folder, twoMinutesAgo);
        }
        Tolvk.Run run = jar(List.of("-Dtolvk.tmpdir=" + tmp), "account");
        assertEquals(0, run.status(), run.err());
        assertEquals(Stream.of(recent, written, otherFile, notOurs).map(Path::toString).sorted().toList(),
                leftIn(tmp).stream().sorted().toList());
    }

    /** The first of `lines` from index `from` on that passes `test`. */
    private static int indexOf(List<String> lines, int from, java.util.function.Predicate<String> test) {
        for (int i = from; i < lines.size(); i++) {
            if (test.test(lines.get(i))) {
                return i;
            }
        }
        throw new AssertionError("no such line in the trace:\n" + String.join("\n", lines));
    }

    /** A file that is not a library at all: loading it would fail, so an answer shows it was never chosen. */
    private Path plantedLibrary(String folderName) throws IOException {
        Path folder = Files.createDirectory(tmp.resolve(folderName));
        Files.writeString(folder.resolve("libtolvk.so"), "not an ELF file");
        return folder;
    }

    @Test
    void theJarsCopyComesBeforeJavaLibraryPathAbsoluteOrRelative() throws Exception {
        Path planted = plantedLibrary("planted");
        Tolvk.Run absolute = jar(List.of("-Djava.library.path=" + planted), "account");
        assertEquals(0, absolute.status(), absolute.err());
        Tolvk.Run relative = jarIn(planted, Map.of("LD_LIBRARY_PATH", "."), List.of(), "account");
        assertEquals(0, relative.status(), relative.err());
    }

    @Test
    void javaLibraryPathServesOnlyAPlatformTheJarLacksAndOnlyThroughAbsoluteFolders() throws Exception {
        // The host's library, posing as that of a platform the jar does not carry.
        Path folder = Files.createDirectory(tmp.resolve("lib"));
        Files.copy(Path.of(Tolvk.property("tolvk.library.path")), folder.resolve("libtolvk.so"));
        Tolvk.Run absolute = jar(List.of("-Dos.arch=riscv64", "-Djava.library.path=/nonexistent:" + folder),
                "account");
        assertEquals(0, absolute.status(), absolute.err());

        Tolvk.Run relative = jarIn(folder, Map.of(), List.of("-Dos.arch=riscv64", "-Djava.library.path=."),
                "account");
        String line = oneLineFailure(relative);
        for (String named : List.of("linux-riscv64", "tolvk.library.path", "java.library.path", "tolvk.jar")) {
            assertTrue(line.contains(named), named + " in " + line);
        }
    }

    /**
     * A relative folder first, an absolute one after it, a library in both:
     * the relative one is passed over, not tried, and the absolute folder's
     * library is the one loaded, as the JVM's own log of its loads shows.
     */
    @Test
    void aRelativeFolderIsPassedOverForTheAbsoluteOneAfterIt() throws Exception {
        Path host = Path.of(Tolvk.property("tolvk.library.path"));
        Path absolute = Files.createDirectory(tmp.resolve("absolute"));
        Files.copy(host, absolute.resolve("libtolvk.so"));
        Path start = Files.createDirectory(tmp.resolve("start"));
        Files.copy(host, start.resolve("libtolvk.so"));
        Path loads = tmp.resolve("loads.log");

        Tolvk.Run run = jarIn(start, Map.of(), List.of("-Xlog:os=info:file=" + loads, "-Dos.arch=riscv64",
                "-Djava.library.path=.:" + absolute), "account");
        assertEquals(0, run.status(), run.err());
        assertEquals(List.of("CWIJ_AGL", "KTRWVH"), run.lines());
        List<String> ours = Files.readAllLines(loads).stream().filter(line -> line.contains("libtolvk.so")).toList();
        assertFalse(ours.isEmpty(), "the JVM logged no load of libtolvk.so");
        String loaded = "shared library load of " + absolute.resolve("libtolvk.so") + " was successful";
        assertTrue(ours.stream().anyMatch(line -> line.endsWith(loaded)), String.join("\n", ours));
        assertTrue(ours.stream().allMatch(line -> line.contains(absolute.resolve("libtolvk.so").toString())),
                String.join("\n", ours));
    }

    @Test
    void aWrongLibraryOnJavaLibraryPathIsNamedWithTheReason() throws Exception {
        Path planted = plantedLibrary("planted");
        String line = oneLineFailure(jar(List.of("-Dos.arch=riscv64", "-Djava.library.path=" + planted), "account"));
        assertTrue(line.contains(planted + "/libtolvk.so, found on java.library.path"), line);
        assertTrue(line.contains("-Dtolvk.library.path="), line);
    }

    @Test
    void thePropertysPathComesFirstAndMayNameTheFolder() throws Exception {
        Path library = Path.of(Tolvk.property("tolvk.library.path"));
        for (Path named : List.of(library, library.getParent())) {
            Tolvk.Run run = jar(List.of("-Dtolvk.library.path=" + named, "-Dtolvk.tmpdir=/nonexistent"), "account");
            assertEquals(0, run.status(), run.err());
        }
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "relative path,             lib/libtolvk.so,  is a relative path",
        "missing file,              @/missing.so,     @/missing.so: no such file",
        "folder without library,    @,                names a folder without libtolvk.so",
        "not a library,             @/planted/libtolvk.so, does not load (",
    })
    void aWrongPropertyIsNamedWithWhatIsWrong(String label, String value, String expected) throws Exception {
        plantedLibrary("planted");
        String setting = value.replace("@", tmp.toString());
        String line = oneLineFailure(jar(List.of("-Dtolvk.library.path=" + setting), "account"));
        assertTrue(line.contains("-Dtolvk.library.path=" + setting), line);
        assertTrue(line.contains(expected.replace("@", tmp.toString())), line);
    }

    @Test
    void anUnwritableFolderForTheCopyIsNamedWithTheWayOut() throws Exception {
        Path missing = tmp.resolve("missing");
        String line = oneLineFailure(jar(List.of("-Dtolvk.tmpdir=" + missing), "account"));
        assertTrue(line.contains(missing + " (no such folder)") && line.contains("-Dtolvk.tmpdir="), line);
    }

    /** A folder name the C locale's ASCII cannot hold: the JVM gets its bytes through an argument file. */
    @Test
    void aFolderNameTheFileNameEncodingCannotHoldIsNamedWithTheWayOut() throws Exception {
        Path arguments = tmp.resolve("arguments");
        byte[] option = ("-Djava.io.tmpdir=" + tmp + "/\u00e9").getBytes(StandardCharsets.UTF_8);
        Files.write(arguments, option);
        List<String> command = new ArrayList<>(List.of(java(), "-Xcheck:jni", "@" + arguments,
                "-jar", Tolvk.property("tolvk.jar"), "account"));
        String line = oneLineFailure(Tolvk.run(command, Map.of("LC_ALL", "C")));
        assertTrue(line.contains("file name encoding") && line.contains("-Dtolvk.tmpdir="), line);
    }

    /** The first failure's reason, for every later use, and asked for before any use. */
    @Test
    void aFailedLoadKeepsItsReasonForEveryUse() throws Exception {
        String classes = Path.of(LibraryLoaderTest.class.getProtectionDomain().getCodeSource().getLocation().toURI())
                .toString();
        List<String> command = List.of(java(), "-Xcheck:jni", "-Dtolvk.library.path=/nonexistent/libtolvk.so",
                "-cp", classes + ":" + Tolvk.property("tolvk.jar"), LoadFailureProbe.class.getName());
        Tolvk.Run run = Tolvk.run(command, Map.of());
        assertEquals(0, run.status(), run.err());
        String reason = "-Dtolvk.library.path=/nonexistent/libtolvk.so: no such file";
        assertEquals(List.of("available false", "reason " + reason, "first " + reason, "second " + reason),
                run.lines());
    }

    /** Run in a JVM of its own: asks, then tries twice. */
    static final class LoadFailureProbe {
        public static void main(String[] args) {
            System.out.println("available " + SecurityService.isAvailable());
            System.out.println("reason " + SecurityService.loadFailure());
            for (String attempt : List.of("first", "second")) {
                try {
                    new SecurityService();
                    System.out.println(attempt + " loaded");
                } catch (UnsatisfiedLinkError e) {
                    System.out.println(attempt + " " + e.getMessage());
                }
            }
        }
    }

    /** Memory that ran out while the library started passes: the next use loads it. */
    @Test
    void aLoadShortOfMemoryIsTriedAgain() throws Exception {
        String classes = Path.of(LibraryLoaderTest.class.getProtectionDomain().getCodeSource().getLocation().toURI())
                .toString();
        Path refusals = tmp.resolve("refusals");
        Files.writeString(refusals, "2\n");
        List<String> command = List.of(java(), "-Xcheck:jni",
                "-Dtolvk.library.path=" + Tolvk.property("tolvk.test.short_of_memory_library"),
                "-cp", classes + ":" + Tolvk.property("tolvk.jar"), ShortOfMemoryProbe.class.getName());
        Tolvk.Run run = Tolvk.run(command, Map.of("TOLVK_TEST_REFUSALS", refusals.toString()));
        assertEquals(0, run.status(), run.err());
        List<String> lines = run.lines();
        assertEquals(3, lines.size(), run.out());
        assertTrue(lines.get(0).startsWith("reason -Dtolvk.library.path=")
                && lines.get(0).endsWith("(libtolvk: native memory ran out while the library was loading)"),
                lines.get(0));
        assertEquals(List.of("available true", "account stand-in"), lines.subList(1, 3));
    }

    /** Run in a JVM of its own: the first two loads are refused (the class's own, then this reason's). */
    static final class ShortOfMemoryProbe {
        public static void main(String[] args) {
            System.out.println("reason " + SecurityService.loadFailure());
            System.out.println("available " + SecurityService.isAvailable());
            System.out.println("account " + new SecurityService().getAccountId());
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
