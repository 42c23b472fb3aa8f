package zo.brq.tolvk.security;

/**
 * The terminal's security functions, answered by the native library tolvk.
 *
 * <p>The library is loaded from the absolute path in the system property
 * {@value #LIBRARY_PATH_PROPERTY} when it is set, otherwise by name from
 * {@code java.library.path} ({@code libtolvk.so}).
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

    static {
        String path = System.getProperty(LIBRARY_PATH_PROPERTY);
        if (path != null && !path.isEmpty()) {
            System.load(path);
        } else {
            System.loadLibrary("tolvk");
        }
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
