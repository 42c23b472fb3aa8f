package zo.brq.tolvk.security;

import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Locale;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;

/**
 * The error stream of a batch run: its lines, and, when a person watches it
 * on a terminal, one progress line (lines done and their rate) rewritten in
 * place a few times a second and cleared before every other line, so that
 * the two never mix. Safe for several threads.
 */
final class ErrorLines implements AutoCloseable {
    private static final long PROGRESS_MILLIS = 250;

    private final PrintStream err;
    private final ScheduledExecutorService ticker;
    private final long start = System.nanoTime();
    private volatile long linesDone;
    private int shownLength;
    private boolean closed;

    private ErrorLines(PrintStream err, boolean progress) {
        this.err = err;
        if (progress) {
            ticker = Executors.newSingleThreadScheduledExecutor(task -> {
                Thread thread = new Thread(task, "tolvk-progress");
                thread.setDaemon(true);
                return thread;
            });
            ticker.scheduleAtFixedRate(this::showProgress, PROGRESS_MILLIS, PROGRESS_MILLIS, TimeUnit.MILLISECONDS);
        } else {
            ticker = null;
        }
    }

    /** Plain lines only. */
    static ErrorLines plain(PrintStream err) {
        return new ErrorLines(err, false);
    }

    /** Lines and a progress line between them. */
    static ErrorLines withProgress(PrintStream err) {
        return new ErrorLines(err, true);
    }

    /**
     * Whether the process's standard error is a terminal. Java 8 has no call
     * for that; on Linux, the link of descriptor 2 names a terminal device.
     * Elsewhere, a console (standard input and output both terminals) is the
     * best guess there is.
     */
    static boolean standardErrorIsTerminal() {
        Path descriptor = Paths.get("/proc/self/fd/2");
        try {
            String target = Files.readSymbolicLink(descriptor).toString();
            return target.startsWith("/dev/pts/") || target.startsWith("/dev/tty") || target.equals("/dev/console");
        } catch (IOException | UnsupportedOperationException | SecurityException e) {
            return System.console() != null;
        }
    }

    /** Counts a line done; the progress line shows the count at its next update. */
    void progress(long done) {
        linesDone = done;
    }

    synchronized void println(String line) {
        clearProgress();
        err.println(line);
    }

    /** Stops the progress line and clears it. */
    @Override
    public synchronized void close() {
        closed = true;
        if (ticker != null) {
            ticker.shutdownNow();
        }
        clearProgress();
        err.flush();
    }

    private synchronized void showProgress() {
        if (closed) {
            return;
        }
        long done = linesDone;
        double seconds = (System.nanoTime() - start) / 1e9;
        String text = String.format(Locale.ROOT, "tolvk: %,d lines done, %,.0f lines/s", done, seconds > 0 ? done / seconds : 0.0);
        StringBuilder line = new StringBuilder("\r").append(text);
        for (int i = text.length(); i < shownLength; i++) {
            line.append(' ');
        }
        err.print(line);
        err.flush();
        shownLength = text.length();
    }

    private void clearProgress() {
        if (shownLength == 0) {
            return;
        }
        StringBuilder blank = new StringBuilder("\r");
        for (int i = 0; i < shownLength; i++) {
            blank.append(' ');
        }
        err.print(blank.append('\r'));
        shownLength = 0;
    }
}
