package zo.brq.tolvk.security;

import java.io.IOException;
import java.io.PrintStream;
import java.io.UncheckedIOException;
import java.net.JarURLConnection;
import java.net.URL;
import java.net.URLConnection;
import java.nio.file.InvalidPathException;
import java.nio.file.Paths;
import java.util.jar.Attributes;
import java.util.jar.Manifest;

/** Command line over {@link SecurityService}: one request per run. */
public final class Main {
    private static final String USAGE = String.join(System.lineSeparator(),
            "usage: java -jar tolvk.jar COMMAND",
            "  account          account id and password, one per line",
            "  return-code      POS number, year code and seconds since the start of the year",
            "  lottery [COUNT]  COUNT lottery draws (default 1, at most " + Integer.MAX_VALUE + "), one per line",
            "  encrypt NUMBER   ciphertext of the decimal NUMBER",
            "  decode CIPHERTEXT",
            "                   key id and ciphertext number, one per line",
            "  decrypt --key FILE CIPHERTEXT  (or --key=FILE)",
            "                   the message, decrypted with the private key in FILE (PKCS#8 PEM),",
            "                   which must be the key of the ciphertext's key id in this jar's key table",
            "  --version        the version of this jar",
            "  --help           this text",
            "The library is loaded from -D" + SecurityService.LIBRARY_PATH_PROPERTY
                    + "=/path/libtolvk.so (or its folder) when given, else from this jar's copy",
            "for the platform, written for loading into a private folder in -D" + SecurityService.TMPDIR_PROPERTY
                    + "=FOLDER",
            "(default java.io.tmpdir); java.library.path only for a platform the jar carries no library for.");

    private Main() {
    }

    /**
     * Runs one command and exits with its status: 0 done, 1 failed, 2 wrong usage.
     *
     * @param args the command and its arguments; {@code --help} lists them
     */
    public static void main(String[] args) {
        System.exit(run(args, System.out, System.err));
    }

    /** Runs one command; returns the exit status. */
    static int run(String[] args, PrintStream out, PrintStream err) {
        if (args.length == 0) {
            err.println("tolvk: no command (try --help)");
            return 2;
        }
        String command = args[0];
        if (command.equals("--help") || command.equals("-h")) {
            out.println(USAGE);
            return 0;
        }
        try {
            switch (command) {
                case "--version":
                    expectArguments(args, 1, 1);
                    out.println("tolvk " + version());
                    return 0;
                case "account":
                    expectArguments(args, 1, 1);
                    SecurityService account = new SecurityService();
                    out.println(account.getAccountId());
                    out.println(account.getAccountPwd());
                    return 0;
                case "return-code":
                    expectArguments(args, 1, 1);
                    out.println(new SecurityService().getReturnCode());
                    return 0;
                case "lottery":
                    expectArguments(args, 1, 2);
                    int count = args.length == 2 ? parseCount(args[1]) : 1;
                    SecurityService lottery = new SecurityService();
                    for (int i = 0; i < count; i++) {
                        out.println(lottery.getLottery());
                    }
                    return 0;
                case "encrypt":
                    expectArguments(args, 2, 2);
                    out.println(encrypt(args[1]));
                    return 0;
                case "decode":
                    expectArguments(args, 2, 2);
                    Ciphertext decoded = Ciphertext.parse(args[1]);
                    out.println("key-id " + decoded.keyIdText());
                    out.println("ciphertext " + decoded.number());
                    return 0;
                case "decrypt":
                    out.println(decrypt(args));
                    return 0;
                default:
                    throw new UsageException("unknown command '" + command + "' (try --help)");
            }
        } catch (UsageException e) {
            err.println("tolvk: " + e.getMessage());
            return 2;
        } catch (RuntimeException | UnsatisfiedLinkError | OutOfMemoryError e) {
            err.println("tolvk: " + command + " failed: " + describe(e));
            return 1;
        }
    }

    private static void expectArguments(String[] args, int min, int max) {
        if (args.length < min || args.length > max) {
            throw new UsageException("wrong number of arguments for '" + args[0] + "' (try --help)");
        }
    }

    /**
     * The version the build wrote into the manifest of the jar this class
     * comes from (read from that jar itself: its package may have been
     * defined by another entry of the class path first).
     */
    static String version() {
        URL own = Main.class.getResource("Main.class");
        try {
            URLConnection connection = own == null ? null : own.openConnection();
            if (connection instanceof JarURLConnection) {
                Manifest manifest = ((JarURLConnection) connection).getManifest();
                String version = manifest == null ? null
                        : manifest.getMainAttributes().getValue(Attributes.Name.IMPLEMENTATION_VERSION);
                if (version != null) {
                    return version;
                }
            }
            return "(version unknown: not run from tolvk.jar)";
        } catch (IOException e) {
            throw new UncheckedIOException("the jar's manifest cannot be read: " + e.getMessage(), e);
        }
    }

    private static String encrypt(String message) {
        int start = message.startsWith("-") ? 1 : 0;
        if (start >= message.length() || !isAsciiDigit(message.charAt(start))) {
            throw new UsageException("the message '" + message + "' has no decimal digits to encrypt"
                    + " (NUMBER is decimal digits, optionally after a '-')");
        }
        try {
            return new SecurityService().encrypt(message);
        } catch (IllegalArgumentException e) {
            // The library's one refusal of a message; its text would say the same again.
            throw new IllegalArgumentException("the message reads as 0 or 1 modulo the key, which plain RSA"
                    + " leaves unchanged: its ciphertext would be shorter than 60 digits", e);
        }
    }

    /** decrypt --key FILE CIPHERTEXT, or decrypt --key=FILE CIPHERTEXT. */
    private static String decrypt(String[] args) {
        String file;
        String text;
        if (args.length == 3 && args[1].startsWith("--key=")) {
            file = args[1].substring("--key=".length());
            text = args[2];
        } else if (args.length == 4 && args[1].equals("--key")) {
            file = args[2];
            text = args[3];
        } else if (args.length == 4) {
            throw new UsageException("decrypt takes --key FILE CIPHERTEXT (try --help)");
        } else {
            throw new UsageException("wrong number of arguments for 'decrypt' (try --help)");
        }
        if (file.isEmpty()) {
            throw new UsageException("decrypt takes --key FILE CIPHERTEXT; FILE is empty");
        }
        Ciphertext received = Ciphertext.parse(text);
        received.publicKey();
        try {
            return received.decrypt(PrivateKeyFile.readFor(Paths.get(file), received.keyId()));
        } catch (InvalidPathException e) {
            throw new UsageException("the key file name '" + file + "' cannot be named on this system ("
                    + e.getReason() + ")");
        }
    }

    private static int parseCount(String text) {
        boolean digitsOnly = !text.isEmpty();
        for (int i = 0; i < text.length(); i++) {
            digitsOnly &= isAsciiDigit(text.charAt(i));
        }
        if (digitsOnly) {
            try {
                return Integer.parseInt(text);
            } catch (NumberFormatException e) {
                // too large: reported below
            }
        }
        throw new UsageException("COUNT must be a whole number from 0 to " + Integer.MAX_VALUE
                + " in the digits 0 to 9, not '" + text + "'");
    }

    private static boolean isAsciiDigit(char c) {
        return c >= '0' && c <= '9';
    }

    /** What went wrong in the command's own words; Java's class names mean nothing to its user. */
    private static String describe(Throwable e) {
        String message = e.getMessage();
        if (message == null) {
            return e instanceof OutOfMemoryError ? "out of memory" : "failed without a reason";
        }
        return e instanceof OutOfMemoryError ? "out of memory (" + oneLine(message) + ")" : oneLine(message);
    }

    private static String oneLine(String message) {
        return message.replace('\n', ' ').trim();
    }

    private static final class UsageException extends RuntimeException {
        private static final long serialVersionUID = 1L;

        UsageException(String message) {
            super(message);
        }
    }
}
