package zo.brq.tolvk.security;

import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;

/** The command line of a batch decryption: decrypt --keys DIR [--threads N] [FILE]. */
final class BatchArguments {
    private static final String KEYS = "--keys";
    private static final String THREADS = "--threads";
    private static final String STANDARD_INPUT = "-";

    final Path keyFolder;
    final int threads;
    /** Null for standard input. */
    private final Path inputFile;

    private BatchArguments(Path keyFolder, int threads, Path inputFile) {
        this.keyFolder = keyFolder;
        this.threads = threads;
        this.inputFile = inputFile;
    }

    /** Whether a decrypt command line asks for the batch form: it names a key folder or threads. */
    static boolean isBatch(String[] args) {
        for (int i = 1; i < args.length; i++) {
            if (isOption(args[i], KEYS) || isOption(args[i], THREADS)) {
                return true;
            }
        }
        return false;
    }

    private static boolean isOption(String arg, String option) {
        return arg.equals(option) || arg.startsWith(option + "=");
    }

    /**
     * The options of {@code decrypt} (args[0]).
     *
     * @throws Main.UsageException if they are not a batch decryption's
     */
    static BatchArguments parse(String[] args) {
        String folder = null;
        String threads = null;
        String input = null;
        for (int i = 1; i < args.length; i++) {
            String arg = args[i];
            if (isOption(arg, KEYS) || isOption(arg, THREADS)) {
                String option = isOption(arg, KEYS) ? KEYS : THREADS;
                String value;
                if (arg.equals(option)) {
                    if (i + 1 == args.length) {
                        throw usage(option + " needs a value");
                    }
                    value = args[++i];
                } else {
                    value = arg.substring(option.length() + 1);
                }
                if ((option.equals(KEYS) ? folder : threads) != null) {
                    throw usage(option + " is given twice");
                }
                if (option.equals(KEYS)) {
                    folder = value;
                } else {
                    threads = value;
                }
            } else if (arg.startsWith("-") && !arg.equals(STANDARD_INPUT)) {
                throw usage("a batch takes --keys DIR, --threads N and a FILE, not " + arg);
            } else if (input != null) {
                throw usage("a batch reads one FILE, or standard input without one");
            } else {
                input = arg;
            }
        }
        if (folder == null) {
            throw usage("--threads goes with --keys DIR");
        }
        if (folder.isEmpty()) {
            throw usage("DIR of --keys is empty");
        }
        return new BatchArguments(path(folder, "key folder"), threads == null ? defaultThreads()
                : parseThreads(threads), input == null || input.equals(STANDARD_INPUT) ? null : path(input, "input file"));
    }

    /** One worker for each processor the JVM may use, within the most a batch takes. */
    static int defaultThreads() {
        return Math.min(Runtime.getRuntime().availableProcessors(), BatchDecryption.MAX_THREADS);
    }

    private static int parseThreads(String text) {
        boolean digitsOnly = !text.isEmpty() && text.length() <= 9;
        for (int i = 0; i < text.length(); i++) {
            digitsOnly &= Main.isAsciiDigit(text.charAt(i));
        }
        int threads = digitsOnly ? Integer.parseInt(text) : 0;
        if (threads < 1 || threads > BatchDecryption.MAX_THREADS) {
            throw usage("N of --threads must be a whole number from 1 to " + BatchDecryption.MAX_THREADS
                    + " in the digits 0 to 9, not '" + text + "'");
        }
        return threads;
    }

    private static Path path(String name, String what) {
        try {
            return Paths.get(name);
        } catch (InvalidPathException e) {
            throw usage("the " + what + " name '" + name + "' cannot be named on this system (" + e.getReason() + ")");
        }
    }

    private static Main.UsageException usage(String message) {
        return new Main.UsageException("decrypt: " + message + " (try --help)");
    }

    /** The input as the refusals and failures name it. */
    String inputName() {
        return inputFile == null ? "standard input" : "input file " + inputFile;
    }

    /**
     * The input: the file, or {@code stdin} without one. Closing the result
     * leaves standard input open.
     *
     * @throws UncheckedIOException if the file cannot be opened
     */
    InputStream openInput(InputStream stdin) {
        if (inputFile == null) {
            return new FilterInputStream(stdin) {
                @Override
                public void close() {
                    // standard input stays the process's
                }
            };
        }
        if (Files.isDirectory(inputFile)) {
            throw new IllegalArgumentException(inputName() + " is a folder");
        }
        try {
            return Files.newInputStream(inputFile);
        } catch (NoSuchFileException e) {
            throw new UncheckedIOException(inputName() + " does not exist", e);
        } catch (AccessDeniedException e) {
            throw new UncheckedIOException(inputName() + " may not be read", e);
        } catch (IOException e) {
            throw new UncheckedIOException(inputName() + " cannot be read: " + LibraryLoader.describe(e), e);
        }
    }
}
