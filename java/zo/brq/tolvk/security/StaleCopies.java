package zo.brq.tolvk.security;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.UserPrincipal;

/**
 * Removes what a JVM of this user leaves when it is killed in the few system
 * calls between creating its copy of the library and unlinking it again: its
 * private folder holding nothing or an empty {@code libtolvk.so}. A folder
 * counts only when it is named as the loader names them, is a real folder
 * owned by this user, has been left alone for a minute (a JVM that is still
 * running leaves that state within microseconds) and holds nothing else.
 */
final class StaleCopies {
    private static final long UNTOUCHED_MILLIS = 60_000;

    private StaleCopies() {
    }

    /** Best effort: whatever cannot be removed stays for a later start, and the load goes on regardless. */
    static void remove(Path base) {
        long cutoff = System.currentTimeMillis() - UNTOUCHED_MILLIS;
        try (DirectoryStream<Path> folders = Files.newDirectoryStream(base, "tolvk-*")) {
            UserPrincipal me = currentUser(base);
            for (Path folder : folders) {
                if (isStale(folder, me, cutoff)) {
                    Files.deleteIfExists(folder.resolve(LibraryLoader.LIBRARY_FILE));
                    Files.delete(folder);
                }
            }
        } catch (IOException | RuntimeException e) {
            // another JVM removed it first, or the folder cannot be read: nothing of this load depends on it
        }
    }

    private static UserPrincipal currentUser(Path base) throws IOException {
        return base.getFileSystem().getUserPrincipalLookupService()
                .lookupPrincipalByName(System.getProperty("user.name"));
    }

    private static boolean isStale(Path folder, UserPrincipal me, long cutoff) throws IOException {
        PosixFileAttributes folderAttributes = Files.readAttributes(folder, PosixFileAttributes.class,
                LinkOption.NOFOLLOW_LINKS);
        if (!folderAttributes.isDirectory() || !folderAttributes.owner().equals(me)
                || folderAttributes.lastModifiedTime().toMillis() > cutoff) {
            return false;
        }
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(folder)) {
            for (Path entry : entries) {
                PosixFileAttributes attributes = Files.readAttributes(entry, PosixFileAttributes.class,
                        LinkOption.NOFOLLOW_LINKS);
                if (!entry.getFileName().toString().equals(LibraryLoader.LIBRARY_FILE)
                        || !attributes.isRegularFile() || attributes.size() != 0) {
                    return false;
                }
            }
        }
        return true;
    }
}
