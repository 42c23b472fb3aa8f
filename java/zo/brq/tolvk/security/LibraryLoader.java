package zo.brq.tolvk.security;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URISyntaxException;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.security.CodeSource;
import java.util.Locale;
import java.util.function.Supplier;

/**
 * Finds and loads {@code libtolvk.so} for {@link SecurityService}. The first of
 * these that applies wins:
 * <ol>
 * <li>the absolute path in the system property {@value #LIBRARY_PATH_PROPERTY};
 * <li>a {@code libtolvk.so} in one of the folders of {@code java.library.path};
 * <li>the copy this jar carries for the running platform, under
 * {@code native/PLATFORM/} beside this class (for example
 * {@code native/linux-armel/libtolvk.so}). It is written to a new file of this
 * process alone in the folder named by {@value #TMPDIR_PROPERTY} (default
 * {@code java.io.tmpdir}), loaded from there and deleted at once: the loaded
 * library stays mapped, so a JVM killed later leaves no file behind.
 * </ol>
 */
final class LibraryLoader {
    static final String LIBRARY_PATH_PROPERTY = SecurityService.LIBRARY_PATH_PROPERTY;
    static final String TMPDIR_PROPERTY = SecurityService.TMPDIR_PROPERTY;
    static final String LIBRARY_FILE = "libtolvk.so";

    // ELF identification and the ARM float ABI flags of e_flags (ELF for the Arm architecture).
    private static final int ELF_HEADER_SIZE = 52;
    private static final int ELFCLASS32 = 1;
    private static final int ELFDATA2LSB = 1;
    private static final int EM_ARM = 40;
    private static final int EF_ARM_ABI_FLOAT_SOFT = 0x200;
    private static final int EF_ARM_ABI_FLOAT_HARD = 0x400;

    private LibraryLoader() {
    }

    static void load() {
        String path = System.getProperty(LIBRARY_PATH_PROPERTY);
        if (path != null && !path.isEmpty()) {
            System.load(path);
            return;
        }
        Path onLibraryPath = findOnLibraryPath(System.getProperty("java.library.path", ""));
        if (onLibraryPath != null) {
            System.load(onLibraryPath.toString());
            return;
        }
        loadCopyFromJar(currentPlatform());
    }

    /** The first folder of a java.library.path value that holds the library, as an absolute path. */
    static Path findOnLibraryPath(String libraryPath) {
        for (String folder : libraryPath.split(File.pathSeparator)) {
            if (folder.isEmpty()) {
                continue;
            }
            try {
                Path candidate = Path.of(folder, LIBRARY_FILE).toAbsolutePath();
                if (Files.isRegularFile(candidate)) {
                    return candidate;
                }
            } catch (InvalidPathException e) {
                // not a folder this system can name; look at the next one
            }
        }
        return null;
    }

    private static void loadCopyFromJar(String platform) {
        String resource = "native/" + platform + "/" + LIBRARY_FILE;
        try (InputStream library = LibraryLoader.class.getResourceAsStream(resource)) {
            if (library == null) {
                throw new UnsatisfiedLinkError(notFoundMessage(platform));
            }
            Path folder = extractionFolder();
            Path copy = createCopyFile(folder);
            try {
                Files.copy(library, copy, StandardCopyOption.REPLACE_EXISTING);
                System.load(copy.toString());
            } catch (UnsatisfiedLinkError e) {
                throw new UnsatisfiedLinkError("the " + platform + " library of " + jarName() + " was extracted to "
                        + copy + " but does not load from there (" + e.getMessage() + "); if " + folder
                        + " is mounted noexec, name another folder with -D" + TMPDIR_PROPERTY + "=FOLDER");
            } finally {
                deleteCopy(copy);
            }
        } catch (IOException e) {
            // A failed load is an UnsatisfiedLinkError wherever it fails, as callers of a native class expect.
            UnsatisfiedLinkError error = new UnsatisfiedLinkError("cannot extract " + LIBRARY_FILE + " from "
                    + jarName() + " into " + extractionFolder() + " (" + e + "); name another folder with -D"
                    + TMPDIR_PROPERTY + "=FOLDER");
            error.initCause(e);
            throw error;
        }
    }

    /** The loaded library stays mapped without its file; a copy that cannot go now goes at exit. */
    private static void deleteCopy(Path copy) {
        try {
            Files.deleteIfExists(copy);
        } catch (IOException e) {
            copy.toFile().deleteOnExit();
        }
    }

    private static Path extractionFolder() {
        String chosen = System.getProperty(TMPDIR_PROPERTY);
        if (chosen == null || chosen.isEmpty()) {
            chosen = System.getProperty("java.io.tmpdir");
        }
        return Path.of(chosen);
    }

    /** A new file, unique to this call and readable by this user only: JVMs starting together never share one. */
    private static Path createCopyFile(Path folder) {
        try {
            return Files.createTempFile(folder, "libtolvk-", ".so");
        } catch (IOException | UnsupportedOperationException e) {
            UnsatisfiedLinkError error = new UnsatisfiedLinkError("cannot write the library of " + jarName()
                    + " into " + folder + " (" + e + "); name a writable folder with -D" + TMPDIR_PROPERTY
                    + "=FOLDER");
            error.initCause(e);
            throw error;
        }
    }

    private static String notFoundMessage(String platform) {
        return "no " + LIBRARY_FILE + " for " + platform + ": -D" + LIBRARY_PATH_PROPERTY
                + " is not set, java.library.path (" + System.getProperty("java.library.path", "")
                + ") has none, and " + jarName() + " carries none for this platform";
    }

    private static String jarName() {
        try {
            CodeSource source = LibraryLoader.class.getProtectionDomain().getCodeSource();
            URL location = source == null ? null : source.getLocation();
            if (location != null) {
                return Path.of(location.toURI()).getFileName().toString();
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
        try (InputStream executable = Files.newInputStream(Path.of("/proc/self/exe"))) {
            header = executable.readNBytes(ELF_HEADER_SIZE);
        } catch (IOException | RuntimeException e) {
            // no /proc, or not readable: the property below may still tell
        }
        return armFloatAbi(header, System.getProperty("sun.arch.abi", ""));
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
