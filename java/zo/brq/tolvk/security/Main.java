package zo.brq.tolvk.security;

import java.io.PrintStream;
import java.nio.file.Path;

/** Command line over {@link SecurityService}: one request per run. */
public final class Main {
    private static final String USAGE = String.join(System.lineSeparator(),
            "usage: java -jar tolvk.jar COMMAND",
            "  account          account id and password, one per line",
            "  return-code      POS number, year code and seconds since the start of the year",
            "  lottery [COUNT]  COUNT lottery draws (default 1), one per line",
            "  encrypt NUMBER   ciphertext of the decimal NUMBER",
            "  decode CIPHERTEXT",
            "                   key id and ciphertext number, one per line",
            "  decrypt --key FILE CIPHERTEXT",
            "                   the message, decrypted with the private key in FILE (PKCS#8 PEM)",
            "  --help           this text",
            "The library is loaded from the path in -D" + SecurityService.LIBRARY_PATH_PROPERTY
                    + "=/path/libtolvk.so, else from java.library.path, else from this jar's copy",
            "for the platform, written for loading into -D" + SecurityService.TMPDIR_PROPERTY
                    + "=FOLDER (default java.io.tmpdir).");

    private Main() {
    }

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
                    out.println(new SecurityService().encrypt(args[1]));
                    return 0;
                case "decode":
                    expectArguments(args, 2, 2);
                    Ciphertext decoded = Ciphertext.parse(args[1]);
                    out.println("key-id " + decoded.keyIdText());
                    out.println("ciphertext " + decoded.number());
                    return 0;
                case "decrypt":
                    expectArguments(args, 4, 4);
                    if (!args[1].equals("--key")) {
                        throw new UsageException("decrypt takes --key FILE CIPHERTEXT (try --help)");
                    }
                    Ciphertext received = Ciphertext.parse(args[3]);
                    out.println(received.decrypt(PrivateKeyFile.readFor(Path.of(args[2]), received.keyId())));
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

    private static int parseCount(String text) {
        try {
            int count = Integer.parseInt(text);
            if (count >= 0) {
                return count;
            }
        } catch (NumberFormatException e) {
            // reported below
        }
        throw new UsageException("COUNT must be a whole number from 0 up, not '" + text + "'");
    }

    private static String describe(Throwable e) {
        String message = e.getMessage();
        String type = e.getClass().getSimpleName();
        return message == null ? type : type + ": " + message.replace('\n', ' ');
    }

    private static final class UsageException extends RuntimeException {
        private static final long serialVersionUID = 1L;

        UsageException(String message) {
            super(message);
        }
    }
}
