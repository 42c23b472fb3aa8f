package zo.brq.tolvk.security;

/**
 * The terminal's security functions, answered by the native library tolvk.
 *
 * <p>The library is loaded from the absolute path in the system property
 * {@value #LIBRARY_PATH_PROPERTY} when it is set, else from a
 * {@code libtolvk.so} on {@code java.library.path}, else from the copy that
 * tolvk.jar carries for the running platform (linux-x86-64, linux-armel),
 * written for loading to the folder in {@value #TMPDIR_PROPERTY} (default
 * {@code java.io.tmpdir}) and deleted once loaded.
 *
 * <p>Failures of a call arrive as exceptions: {@link NullPointerException}
 * for a null message, {@link IllegalArgumentException} for a message whose
 * ciphertext would be too short (it reads as 0 or 1 modulo the key),
 * {@link ArithmeticException} for a failure of the arithmetic,
 * {@link OutOfMemoryError} when native memory runs out. Calls from several
 * threads are safe; the library runs them one at a time.
 */
public class SecurityService {
    /** System property naming the library file by absolute path. */
    public static final String LIBRARY_PATH_PROPERTY = "tolvk.library.path";

    /** System property naming the folder for the extracted copy, where java.io.tmpdir is mounted noexec. */
    public static final String TMPDIR_PROPERTY = "tolvk.tmpdir";

    static {
        LibraryLoader.load();
    }

    /**
     * RSA-encrypts a decimal number under one of ten built-in keys; the
     * 8-digit key id is spliced in after the 60th digit of the ciphertext.
     */
    public native String encrypt(String message);

    /** Six distinct numbers from 01 to 42, in the order drawn, blank-separated. */
    public native String getLottery();

    /** POS number, year code and seconds since the start of the local year. */
    public native String getReturnCode();

    public native String getAccountId();

    public native String getAccountPwd();
}
