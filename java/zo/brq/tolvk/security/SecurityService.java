package zo.brq.tolvk.security;

/**
 * The terminal's security functions, answered by the native library tolvk.
 *
 * <p>The library is loaded once, when the class is first used: from the path
 * in the system property {@value #LIBRARY_PATH_PROPERTY} when it is set (the
 * library file, or the folder that holds it), else from the copy that
 * tolvk.jar carries for the running platform (linux-x86-64, linux-armel),
 * written for loading into a private folder in {@value #TMPDIR_PROPERTY}
 * (default {@code java.io.tmpdir}) that is gone again once it is loaded. Only
 * for a platform the jar carries no library for is {@code java.library.path}
 * searched, and then only its absolute folders.
 *
 * <p>When the library cannot be loaded, {@link #isAvailable()} says so and
 * {@link #loadFailure()} says why; creating a service then throws an
 * {@link UnsatisfiedLinkError} with that same reason, every time. The one
 * exception is a load that ran out of memory: that passes, so the next of
 * these calls loads the library again.
 *
 * <p>Failures of a call arrive as exceptions: {@link NullPointerException}
 * for a null message, {@link IllegalArgumentException} for a message whose
 * ciphertext would be too short (it reads as 0 or 1 modulo the key),
 * {@link ArithmeticException} for a failure of the arithmetic,
 * {@link OutOfMemoryError} when native memory runs out. Calls from several
 * threads are safe; the library runs them one at a time.
 */
public class SecurityService {
    /** System property naming the library file, or the folder that holds it, by absolute path. */
    public static final String LIBRARY_PATH_PROPERTY = "tolvk.library.path";

    /** System property naming the folder for the extracted copy, where java.io.tmpdir is mounted noexec. */
    public static final String TMPDIR_PROPERTY = "tolvk.tmpdir";

    private static final Object LOADING = new Object();
    private static volatile boolean loaded;
    /** Why the last load failed; guarded by LOADING. */
    private static UnsatisfiedLinkError loadFailure;

    static {
        ensureLoaded();
    }

    /**
     * A service over the loaded library.
     *
     * @throws UnsatisfiedLinkError if the library could not be loaded; the
     *     message is the one of {@link #loadFailure()}, and says what to do
     */
    public SecurityService() {
        UnsatisfiedLinkError failure = ensureLoaded();
        if (failure != null) {
            UnsatisfiedLinkError again = new UnsatisfiedLinkError(failure.getMessage());
            again.initCause(failure);
            throw again;
        }
    }

    /**
     * Whether the native library is loaded, so that services can be created.
     *
     * @return true when it is; false when it could not be loaded
     */
    public static boolean isAvailable() {
        return ensureLoaded() == null;
    }

    /**
     * Why the native library could not be loaded, and what to do about it.
     *
     * @return the reason, or null when the library is loaded
     */
    public static String loadFailure() {
        UnsatisfiedLinkError failure = ensureLoaded();
        return failure == null ? null : failure.getMessage();
    }

    /**
     * Loads the library unless it is loaded or failed for good; null once it
     * is loaded. A failure is kept, so that every later use reports the first
     * reason, unless memory ran out: that passes, and the load is tried again.
     */
    private static UnsatisfiedLinkError ensureLoaded() {
        if (loaded) {
            return null;
        }
        synchronized (LOADING) {
            if (!loaded && (loadFailure == null || LibraryLoader.ranOutOfMemory(loadFailure))) {
                loadFailure = LibraryLoader.loadOrExplain();
                loaded = loadFailure == null;
            }
            return loadFailure;
        }
    }

    /**
     * RSA-encrypts a decimal number under one of ten built-in keys; the
     * 8-digit key id is spliced in after the 60th digit of the ciphertext.
     *
     * @param message a decimal number, optionally with a leading "-"; reading
     *     stops at the first character that is not a digit
     * @return the ciphertext, ASCII digits only
     * @throws NullPointerException if message is null
     * @throws IllegalArgumentException if the number reads as 0 or 1 modulo
     *     the key, whose ciphertext would be shorter than 60 digits
     */
    public native String encrypt(String message);

    /**
     * A lottery draw.
     *
     * @return six distinct numbers from 01 to 42, in the order drawn, blank-separated
     */
    public native String getLottery();

    /**
     * The terminal's return code.
     *
     * @return POS number, year code and seconds since the start of the local year
     * @throws IllegalStateException if the C library's clock cannot give the
     *     date: it reports an error, its calendar cannot represent the day, or
     *     it is the 32-bit clock of a C library without 64-bit time functions
     *     (glibc before 2.34 on a 32-bit system) and has run past 19 January 2038
     */
    public native String getReturnCode();

    /**
     * The terminal's account id.
     *
     * @return the account id, a new string on every call
     */
    public native String getAccountId();

    /**
     * The terminal's account password.
     *
     * @return the account password, a new string on every call
     */
    public native String getAccountPwd();
}
