package zo.brq.tolvk.security;

import java.io.IOException;
import java.io.InputStream;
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
            "  encrypt NUMBER   ciphertext of the decimal NUMBER (ASCII digits, optionally after a '-')",
            "  decode CIPHERTEXT",
            "                   key id and ciphertext number, one per line",
            "  decrypt --key FILE CIPHERTEXT  (or --key=FILE)",
            "                   the message, decrypted with the private key in FILE (PKCS#8 PEM),",
            "                   which must be the key of the ciphertext's key id in this jar's key table",
            "  decrypt --keys DIR [--threads N] [FILE]  (or --keys=DIR, --threads=N)",
            "                   one ciphertext a line, from FILE or (without FILE, or with '-') standard",
            "                   input, decrypted with the key files of folder DIR (1004.pem ...) on N threads",
            "                   (default: one per processor); one output line per input line, in order: the",
            "                   message, an empty line for a blank one, or '" + BatchDecryption.REFUSED + "'; each refusal on",
            "                   standard error with its line number, then a summary; status 0 all decrypted,",
            "                   1 some refused, 2 usage, key folder or input/output failure",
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
     * Runs one command and exits with its status: 0 done, 1 failed, 2 wrong
     * usage; for {@code decrypt --keys}, 0 every line decrypted, 1 some lines
     * refused, 2 wrong usage or a run that could not be done (key folder,
     * input, output).
     *
     * @param args the command and its arguments; {@code --help} lists them
     */
    public static void main(String[] args) {
        System.exit(run(args, System.in, System.out, System.err, ErrorLines.standardErrorIsTerminal()));
    }

    /** Runs one command; returns the exit status. */
    static int run(String[] args, PrintStream out, PrintStream err) {
        return run(args, System.in, out, err, false);
    }

    /**
     * Runs one command with {@code in} as its standard input; returns the exit
     * status. {@code progress}: whether a batch decryption shows its progress
     * line on {@code err}.
     */
    static int run(String[] args, InputStream in, PrintStream out, PrintStream err, boolean progress) {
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
                    if (BatchArguments.isBatch(args)) {
                        return decryptBatch(BatchArguments.parse(args), in, out, err, progress);
                    }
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
        for (int i = start; i < message.length(); i++) {
            if (!isAsciiDigit(message.charAt(i))) {
                throw new UsageException("NUMBER holds " + Ciphertext.describe(message.charAt(i)) + " at position "
                        + (i + 1) + "; it must be decimal digits alone, optionally after a '-'");
            }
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

    /**
     * decrypt --keys DIR [--threads N] [FILE]: every line of FILE or standard
     * input, the summary after them; 0 all decrypted, 1 some refused, 2 the
     * run could not be done (key folder, input, output).
     */
    private static int decryptBatch(BatchArguments arguments, InputStream stdin, PrintStream out, PrintStream err,
            boolean progress) {
        BatchDecryption.Summary summary;
        try (ErrorLines errors = progress ? ErrorLines.withProgress(err) : ErrorLines.plain(err)) {
            KeyRing ring = KeyRing.fromFolder(arguments.keyFolder);
            try (InputStream input = arguments.openInput(stdin)) {
                summary = new BatchDecryption(ring, arguments.threads, out, errors).run(input);
            }
        } catch (IOException e) {
            err.println("tolvk: decrypt failed: " + arguments.inputName() + " cannot be closed: " + LibraryLoader.describe(e));
            return 2;
        } catch (RuntimeException | OutOfMemoryError e) {
            err.println("tolvk: decrypt failed: " + describe(e));
            return 2;
        }
        err.println("tolvk: " + summary);
        return summary.refused > 0 ? 1 : 0;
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

    static boolean isAsciiDigit(char c) {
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

    static final class UsageException extends RuntimeException {
        private static final long serialVersionUID = 1L;

        UsageException(String message) {
            super(message);
        }
    }
}
