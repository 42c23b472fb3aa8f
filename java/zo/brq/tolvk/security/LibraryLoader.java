package zo.brq.tolvk.security;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URISyntaxException;
import java.net.URL;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.Charset;
import java.nio.file.AccessDeniedException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.CodeSource;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.Locale;
import java.util.Set;
import java.util.function.Supplier;

/**
 * Finds and loads {@code libtolvk.so} for {@link SecurityService}. The first of
 * these that applies wins:
 * <ol>
 * <li>the library named by the system property {@value #LIBRARY_PATH_PROPERTY}:
 * an absolute path of the file, or of a folder that holds {@code libtolvk.so};
 * <li>the copy this jar carries for the running platform, under
 * {@code native/PLATFORM/} beside this class (for example
 * {@code native/linux-armel/libtolvk.so});
 * <li>only for a platform the jar carries no copy for: a {@code libtolvk.so}
 * in one of the absolute folders of {@code java.library.path}.
 * </ol>
 *
 * <p>The keys are compiled into the library, so a library that merely lies
 * on {@code java.library.path} (which also takes in {@code LD_LIBRARY_PATH},
 * and whose relative entries follow the folder the JVM started in) must never
 * win over the jar's own: it would encrypt under whatever keys it was built
 * with.
 *
 * <p>The jar's copy is written into a new folder of this process alone, mode
 * 0700, in the folder named by {@value #TMPDIR_PROPERTY} (default
 * {@code java.io.tmpdir}): no other user can reach the file between writing
 * and loading. Before a byte is written, the file and its folder are unlinked
 * again; the open descriptor keeps the file, which is written and then loaded
 * through {@code /proc/self/fd}. A JVM killed at any point after that leaves
 * nothing behind, since nothing is left with a name.
 */
final class LibraryLoader {
    static final String LIBRARY_PATH_PROPERTY = SecurityService.LIBRARY_PATH_PROPERTY;
    static final String TMPDIR_PROPERTY = SecurityService.TMPDIR_PROPERTY;
    static final String LIBRARY_FILE = "libtolvk.so";
    static final String OUT_OF_MEMORY = "the native library could not be loaded: out of memory";
    /** The library's own refusal of a load, from JNI_OnLoad. */
    static final String NATIVE_OUT_OF_MEMORY = "libtolvk: native memory ran out while the library was loading";

    private static final Set<PosixFilePermission> OWNER_ONLY = PosixFilePermissions.fromString("rwx------");
    private static final Set<PosixFilePermission> OWNER_READ_WRITE = PosixFilePermissions.fromString("rw-------");
    private static final String OPEN_FILES = "/proc/self/fd";
    private static final Set<StandardOpenOption> CREATE_COPY =
            EnumSet.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE);
    private static final FileAttribute<Set<PosixFilePermission>> COPY_MODE =
            PosixFilePermissions.asFileAttribute(OWNER_READ_WRITE);

    // ELF identification and the ARM float ABI flags of e_flags (ELF for the Arm architecture).
    private static final int ELF_HEADER_SIZE = 52;
    private static final int ELFCLASS32 = 1;
    private static final int ELFDATA2LSB = 1;
    private static final int EM_ARM = 40;
    private static final int EF_ARM_ABI_FLOAT_SOFT = 0x200;
    private static final int EF_ARM_ABI_FLOAT_HARD = 0x400;

    private LibraryLoader() {
    }

    /**
     * Loads the library once for the class; the failure, if any, is returned
     * rather than thrown, so that every later use can report the same reason.
     */
    static UnsatisfiedLinkError loadOrExplain() {
        try {
            load();
            return null;
        } catch (UnsatisfiedLinkError e) {
            return e;
        } catch (RuntimeException e) {
            // A security manager or a broken runtime: still one error that says what happened.
            return linkError("the native library could not be loaded: " + e.getMessage(), e);
        } catch (OutOfMemoryError e) {
            return linkError(OUT_OF_MEMORY + (e.getMessage() == null ? "" : " (" + e.getMessage() + ")"), e);
        }
    }

    /**
     * Whether a load failed only because memory ran out, in Java or in the
     * library's own start-up, which refuses the load with a text of its own.
     * Such a failure passes; every other one stays.
     */
    static boolean ranOutOfMemory(UnsatisfiedLinkError failure) {
        for (Throwable e = failure; e != null; e = e.getCause()) {
            String message = e.getMessage();
            if (e instanceof OutOfMemoryError
                    || (message != null && (message.startsWith(OUT_OF_MEMORY) || message.contains(NATIVE_OUT_OF_MEMORY)))) {
                return true;
            }
        }
        return false;
    }

    static void load() {
        String explicit = System.getProperty(LIBRARY_PATH_PROPERTY);
        if (explicit != null && !explicit.isEmpty()) {
            loadNamedLibrary(explicit);
            return;
        }
        String platform = currentPlatform();
        URL carried = LibraryLoader.class.getResource(resourceName(platform));
        if (carried != null) {
            loadCopyFromJar(platform, carried);
            return;
        }
        Path onLibraryPath = findOnLibraryPath(System.getProperty("java.library.path", ""));
        if (onLibraryPath == null) {
            throw new UnsatisfiedLinkError(notFoundMessage(platform));
        }
        try {
            System.load(onLibraryPath.toString());
        } catch (UnsatisfiedLinkError e) {
            throw linkError(onLibraryPath + ", found on java.library.path as " + jarName() + " carries no library for "
                    + platform + ", does not load (" + reason(e) + "); name a library built for " + platform
                    + " with -D" + LIBRARY_PATH_PROPERTY + "=/absolute/path/" + LIBRARY_FILE, e);
        }
    }

    static String resourceName(String platform) {
        return "native/" + platform + "/" + LIBRARY_FILE;
    }

    private static void loadNamedLibrary(String named) {
        String setting = "-D" + LIBRARY_PATH_PROPERTY + "=" + named;
        Path path;
        try {
            path = Paths.get(named);
        } catch (InvalidPathException e) {
            throw new UnsatisfiedLinkError(setting + " cannot be named in this system's file name encoding ("
                    + fileNameEncoding() + "); start Java under a UTF-8 locale or rename the file");
        }
        if (!path.isAbsolute()) {
            throw new UnsatisfiedLinkError(setting + " is a relative path, which would depend on the folder Java"
                    + " starts in; name the library or its folder by absolute path");
        }
        if (Files.isDirectory(path)) {
            path = path.resolve(LIBRARY_FILE);
            if (!Files.exists(path)) {
                throw new UnsatisfiedLinkError(setting + " names a folder without " + LIBRARY_FILE
                        + " in it; name the library file or the folder that holds it");
            }
        }
        if (!Files.exists(path)) {
            throw new UnsatisfiedLinkError(setting + ": no such file");
        }
        if (!Files.isRegularFile(path)) {
            throw new UnsatisfiedLinkError(setting + ": not a regular file");
        }
        try {
            System.load(path.toString());
        } catch (UnsatisfiedLinkError e) {
            throw linkError(setting + ": " + path + " does not load (" + reason(e) + ")", e);
        }
    }

    /**
     * The first folder of a java.library.path value that holds the library.
     * Relative entries are skipped: they come from LD_LIBRARY_PATH entries
     * such as "." and would load whatever lies in the folder Java started in.
     */
    static Path findOnLibraryPath(String libraryPath) {
        for (String folder : libraryPath.split(File.pathSeparator)) {
            try {
                Path candidate = Paths.get(folder, LIBRARY_FILE);
                if (candidate.isAbsolute() && Files.isRegularFile(candidate)) {
                    return candidate;
                }
            } catch (InvalidPathException e) {
                // not a folder this system can name; look at the next one
            }
        }
        return null;
    }

    private static void loadCopyFromJar(String platform, URL carried) {
        Path base = extractionBase();
        Path realBase = existingFolder(base);
        warmUp(realBase);
        Path folder = createPrivateFolder(realBase);
        Path copy = folder.resolve(LIBRARY_FILE);
        FileChannel channel = null;
        try {
            channel = FileChannel.open(copy, CREATE_COPY, COPY_MODE);
            String loadPath = descriptorPathOf(copy);
            if (loadPath != null) {
                // From here on the file has no name, so a kill leaves nothing behind.
                deleteNamed(copy, folder);
            } else {
                loadPath = copy.toString();
            }
            writeLibrary(carried, channel);
            try {
                System.load(loadPath);
            } catch (UnsatisfiedLinkError e) {
                if (ranOutOfMemory(e)) {
                    // The copy was fine and executable; no folder to blame.
                    throw linkError(OUT_OF_MEMORY + " (" + reason(e) + ")", e);
                }
                throw linkError("the " + platform + " library of " + jarName() + " does not load from a copy in "
                        + base + " (" + reason(e) + "); if that folder is mounted noexec, name another with -D"
                        + TMPDIR_PROPERTY + "=FOLDER", e);
            }
        } catch (IOException e) {
            throw linkError("cannot write the library of " + jarName() + " into a new folder in " + base + " ("
                    + describe(e) + "); name a writable folder with -D" + TMPDIR_PROPERTY + "=FOLDER", e);
        } finally {
            closeAndDelete(channel, copy, folder);
            StaleCopies.remove(realBase);
        }
    }

    /**
     * Loads every class and native helper that the steps from creating the
     * copy to unlinking it need (the file channel and the descriptor scan),
     * by using them once on the base folder, so that those steps take a few
     * system calls rather than the milliseconds of a first use: the window
     * in which a killed JVM leaves a folder behind stays that small.
     */
    private static void warmUp(Path base) {
        try {
            FileChannel.open(base, StandardOpenOption.READ).close();
        } catch (IOException e) {
            // only slower: the same steps run again on the copy, and report there
        }
        descriptorPathOf(base);
    }

    private static Path existingFolder(Path base) {
        try {
            return base.toRealPath();
        } catch (IOException e) {
            throw linkError("cannot create a folder for the library of " + jarName() + " in " + base + " ("
                    + describe(e) + "); name a writable folder with -D" + TMPDIR_PROPERTY + "=FOLDER", e);
        }
    }

    private static Path extractionBase() {
        String property = TMPDIR_PROPERTY;
        String chosen = System.getProperty(TMPDIR_PROPERTY);
        if (chosen == null || chosen.isEmpty()) {
            property = "java.io.tmpdir";
            chosen = System.getProperty(property, "/tmp");
        }
        try {
            return Paths.get(chosen).toAbsolutePath();
        } catch (InvalidPathException e) {
            throw new UnsatisfiedLinkError("the folder for the library's copy, -D" + property + "=" + chosen
                    + ", cannot be named in this system's file name encoding (" + fileNameEncoding()
                    + "); start Java under a UTF-8 locale or name another folder with -D" + TMPDIR_PROPERTY
                    + "=FOLDER");
        }
    }

    /** A new folder that only this user can enter: nobody else can swap the copy before it is loaded. */
    private static Path createPrivateFolder(Path base) {
        try {
            FileAttribute<Set<PosixFilePermission>> mode = PosixFilePermissions.asFileAttribute(OWNER_ONLY);
            // The umask can only take bits away from 0700, never give any to others.
            return Files.createTempDirectory(base, "tolvk-", mode);
        } catch (IOException | UnsupportedOperationException e) {
            throw linkError("cannot create a folder for the library of " + jarName() + " in " + base + " ("
                    + describe(e) + "); name a writable folder with -D" + TMPDIR_PROPERTY + "=FOLDER", e);
        }
    }

    /**
     * The /proc/self/fd entry of a descriptor open on `target` (a path without
     * symbolic links, as /proc gives them), or null where there is none or
     * the system offers no /proc.
     */
    private static String descriptorPathOf(Path target) {
        try (DirectoryStream<Path> descriptors = Files.newDirectoryStream(Paths.get(OPEN_FILES))) {
            for (Path descriptor : descriptors) {
                try {
                    if (Files.readSymbolicLink(descriptor).equals(target)) {
                        return OPEN_FILES + "/" + descriptor.getFileName();
                    }
                } catch (IOException | UnsupportedOperationException e) {
                    // the descriptor of the listing itself, or one closed meanwhile
                }
            }
        } catch (IOException e) {
            // no /proc here: the copy is loaded by its name and deleted afterwards
        }
        return null;
    }

    private static void writeLibrary(URL carried, FileChannel channel) throws IOException {
        try (InputStream library = carried.openStream()) {
            byte[] buffer = new byte[64 * 1024];
            for (int read = library.read(buffer); read >= 0; read = library.read(buffer)) {
                ByteBuffer bytes = ByteBuffer.wrap(buffer, 0, read);
                while (bytes.hasRemaining()) {
                    channel.write(bytes);
                }
            }
        }
    }

    private static void deleteNamed(Path copy, Path folder) throws IOException {
        Files.delete(copy);
        Files.delete(folder);
    }

    /** The copy stays mapped once loaded; its name, if it still has one, goes now, or at exit. */
    private static void closeAndDelete(FileChannel channel, Path copy, Path folder) {
        if (channel != null) {
            try {
                channel.close();
            } catch (IOException e) {
                // the descriptor is gone all the same
            }
        }
        for (Path path : new Path[] {copy, folder}) {
            try {
                Files.deleteIfExists(path);
            } catch (IOException e) {
                path.toFile().deleteOnExit();
            }
        }
    }

    /** The loader's own words for an I/O failure, without the class names Java would print. */
    static String describe(Exception e) {
        if (e instanceof NoSuchFileException) {
            return "no such folder";
        }
        if (e instanceof AccessDeniedException) {
            return "permission denied";
        }
        if (e instanceof FileAlreadyExistsException) {
            return "a file of that name already exists";
        }
        if (e instanceof FileSystemException && ((FileSystemException) e).getReason() != null) {
            return ((FileSystemException) e).getReason();
        }
        if (e instanceof UnsupportedOperationException) {
            return "the file system has no POSIX permissions";
        }
        return e.getMessage() == null ? "failed" : e.getMessage();
    }

    /** The dynamic linker's reason, without the file name that the JVM and dlerror each put in front. */
    static String reason(UnsatisfiedLinkError e) {
        String message = e.getMessage() == null ? "" : e.getMessage();
        String reason = message.replaceFirst("^(?:/[^:]*: )+", "");
        return reason.isEmpty() ? "the dynamic linker gives no reason" : reason;
    }

    private static UnsatisfiedLinkError linkError(String message, Throwable cause) {
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message);
        error.initCause(cause);
        return error;
    }

    private static String fileNameEncoding() {
        String encoding = System.getProperty("sun.jnu.encoding");
        return encoding != null ? encoding : Charset.defaultCharset().name();
    }

    private static String notFoundMessage(String platform) {
        return "no " + LIBRARY_FILE + " for " + platform + ": -D" + LIBRARY_PATH_PROPERTY
                + " is not set, " + jarName() + " carries none for this platform, and no absolute folder of"
                + " java.library.path (" + System.getProperty("java.library.path", "") + ") has one";
    }

    private static String jarName() {
        try {
            CodeSource source = LibraryLoader.class.getProtectionDomain().getCodeSource();
            URL location = source == null ? null : source.getLocation();
            if (location != null) {
                Path name = Paths.get(location.toURI()).getFileName();
                if (name != null) {
                    return name.toString();
                }
            }
        } catch (RuntimeException | URISyntaxException e) {
            // fall through to the generic name
        }
        return "the jar";
    }

    /** The running platform as the jar's folders name it: linux-x86-64, linux-armel, linux-armhf, linux-arm64, ... */
    static String currentPlatform() {
        return platformName(System.getProperty("os.name", ""), System.getProperty("os.arch", ""),
                LibraryLoader::armFloatAbiOfThisProcess);
    }

    /** `armFloatAbi` is asked only on 32-bit ARM, where os.arch is "arm" for soft- and hard-float JVMs alike. */
    static String platformName(String osName, String osArch, Supplier<String> armFloatAbi) {
        String os = osName.toLowerCase(Locale.ROOT).replace(" ", "");
        String arch;
        switch (osArch) {
            case "amd64":
            case "x86_64":
                arch = "x86-64";
                break;
            case "aarch64":
                arch = "arm64";
                break;
            case "arm":
                arch = armFloatAbi.get();
                break;
            default:
                arch = osArch;
        }
        return os + "-" + arch;
    }

    /**
     * armel or armhf, from the float ABI flags in the ELF header of this
     * process's executable: every library a process loads must share its
     * executable's float ABI. sun.arch.abi is used only when the header cannot
     * be read, as Debian's JVMs leave it empty; "arm" when neither tells.
     */
    private static String armFloatAbiOfThisProcess() {
        byte[] header = new byte[0];
        try (InputStream executable = Files.newInputStream(Paths.get("/proc/self/exe"))) {
            header = readUpTo(executable, ELF_HEADER_SIZE);
        } catch (IOException | RuntimeException e) {
            // no /proc, or not readable: the property below may still tell
        }
        return armFloatAbi(header, System.getProperty("sun.arch.abi", ""));
    }

    /** Up to `limit` bytes of a stream, fewer only at its end. */
    static byte[] readUpTo(InputStream in, int limit) throws IOException {
        byte[] buffer = new byte[limit];
        int filled = 0;
        while (filled < limit) {
            int read = in.read(buffer, filled, limit - filled);
            if (read < 0) {
                break;
            }
            filled += read;
        }
        return filled == limit ? buffer : Arrays.copyOf(buffer, filled);
    }

    static String armFloatAbi(byte[] elfHeader, String archAbiProperty) {
        if (isLittleEndianElf32ForArm(elfHeader)) {
            int flags = (elfHeader[36] & 0xff) | (elfHeader[37] & 0xff) << 8 | (elfHeader[38] & 0xff) << 16
                    | (elfHeader[39] & 0xff) << 24;
            if ((flags & EF_ARM_ABI_FLOAT_HARD) != 0) {
                return "armhf";
            }
            if ((flags & EF_ARM_ABI_FLOAT_SOFT) != 0) {
                return "armel";
            }
        }
        switch (archAbiProperty) {
            case "gnueabihf":
                return "armhf";
            case "gnueabi":
                return "armel";
            default:
                return "arm";
        }
    }

    private static boolean isLittleEndianElf32ForArm(byte[] header) {
        return header.length >= ELF_HEADER_SIZE
                && header[0] == 0x7f && header[1] == 'E' && header[2] == 'L' && header[3] == 'F'
                && header[4] == ELFCLASS32 && header[5] == ELFDATA2LSB
                && ((header[18] & 0xff) | (header[19] & 0xff) << 8) == EM_ARM;
    }
}
