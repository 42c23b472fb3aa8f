package zo.brq.tolvk.security;

import java.io.BufferedWriter;
import java.io.IOException;
import java.io.InputStream;
import java.io.InterruptedIOException;
import java.io.OutputStreamWriter;
import java.io.PrintStream;
import java.io.UncheckedIOException;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.ThreadFactory;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Decrypts a stream of ciphertexts, one a line, with a key ring, on several
 * threads: one reads the lines, the workers decrypt them, and the calling
 * thread writes one output line for each input line, in input order. At
 * most a fixed window of lines is between reading and writing, so memory
 * stays bounded however long the input is; a reader ahead of the writer
 * waits for it.
 *
 * <p>Output: the message of each decrypted line, an empty line for a blank
 * one, and {@link #REFUSED} for a refused one, which no message is (a
 * message is decimal digits). Each refusal also goes to the error stream
 * with its line number and reason; the summary that ends the run is the
 * caller's.
 */
final class BatchDecryption {
    /** The output line of a refused input line. */
    static final String REFUSED = "refused";

    /** Most workers a run may have: more than any machine this runs on has processors. */
    static final int MAX_THREADS = 256;

    /**
     * Lines a worker takes at once. Handed over one by one, the lines cost
     * so much in waking threads that one worker made 0.78 of a plain loop's
     * rate on a busy 2-core machine; 16 at a time, no less than the loop's.
     */
    private static final int LINES_PER_TASK = 16;
    private static final int TASKS_PER_WORKER_IN_FLIGHT = 4;
    private static final int MAX_TASKS_IN_FLIGHT = 256;
    private static final int OUTPUT_BUFFER_CHARS = 64 * 1024;

    private final KeyRing ring;
    private final int threads;
    private final PrintStream out;
    private final ErrorLines err;

    /** What became of the lines of a run. */
    static final class Summary {
        long decrypted;
        long refused;
        long blank;

        long lines() {
            return decrypted + refused + blank;
        }

        @Override
        public String toString() {
            return lines() + (lines() == 1 ? " line: " : " lines: ") + decrypted + " decrypted, " + refused + " refused, " + blank + " blank";
        }
    }

    /** One line's result: a message, a refusal's reason, or nothing for a blank line. */
    private static final class Outcome {
        static final Outcome BLANK = new Outcome(null, null);

        final String message;
        final String refusal;

        private Outcome(String message, String refusal) {
            this.message = message;
            this.refusal = refusal;
        }
    }

    /** Marks the end of the input in the window. */
    private static final Future<Outcome[]> END = CompletableFuture.completedFuture(null);

    BatchDecryption(KeyRing ring, int threads, PrintStream out, ErrorLines err) {
        if (threads < 1 || threads > MAX_THREADS) {
            throw new IllegalArgumentException("threads must be 1 to " + MAX_THREADS + ", not " + threads);
        }
        this.ring = ring;
        this.threads = threads;
        this.out = out;
        this.err = err;
    }

    /**
     * Decrypts every line of {@code input}, writing the output and the
     * refusals as it goes, and returns what became of the lines; the
     * summary line is the caller's to print.
     *
     * @throws UncheckedIOException if the input cannot be read or the output
     *     cannot be written; the lines before stay written
     */
    Summary run(InputStream input) {
        ExecutorService workers = Executors.newFixedThreadPool(threads, daemonThreads("tolvk-decrypt-"));
        BlockingQueue<Future<Outcome[]>> window = new ArrayBlockingQueue<>(
                Math.min(MAX_TASKS_IN_FLIGHT, TASKS_PER_WORKER_IN_FLIGHT * threads));
        Thread reader = daemonThreads("tolvk-read-").newThread(() -> readInto(window, workers, input));
        reader.start();
        try {
            return writeInOrder(window);
        } finally {
            reader.interrupt();
            workers.shutdownNow();
        }
    }

    private static ThreadFactory daemonThreads(String prefix) {
        AtomicInteger count = new AtomicInteger();
        return task -> {
            Thread thread = new Thread(task, prefix + count.incrementAndGet());
            thread.setDaemon(true);
            return thread;
        };
    }

    /**
     * Runs on the reader thread: every line into the window, a task of up to
     * {@link #LINES_PER_TASK} at a time, then the end, or the failure that
     * stopped it. A task goes as soon as the lines read so far are all the
     * input has given, so a line typed or piped in alone is not kept waiting
     * for others.
     */
    private void readInto(BlockingQueue<Future<Outcome[]>> window, ExecutorService workers, InputStream input) {
        try {
            InputLines lines = new InputLines(input);
            List<InputLines.Line> task = new ArrayList<>(LINES_PER_TASK);
            for (InputLines.Line line = lines.next(); line != null; line = lines.next()) {
                task.add(line);
                if (task.size() == LINES_PER_TASK || !lines.hasBufferedBytes()) {
                    window.put(submit(workers, task));
                    task = new ArrayList<>(LINES_PER_TASK);
                }
            }
            if (!task.isEmpty()) {
                window.put(submit(workers, task));
            }
            window.put(END);
        } catch (InterruptedException e) {
            // The writer has stopped and wants nothing more.
            Thread.currentThread().interrupt();
        } catch (IOException | RuntimeException | Error e) {
            CompletableFuture<Outcome[]> failed = new CompletableFuture<>();
            failed.completeExceptionally(e);
            try {
                window.put(failed);
            } catch (InterruptedException stopped) {
                Thread.currentThread().interrupt();
            }
        }
    }

    private Future<Outcome[]> submit(ExecutorService workers, List<InputLines.Line> task) {
        return workers.submit(() -> {
            Outcome[] outcomes = new Outcome[task.size()];
            for (int i = 0; i < outcomes.length; i++) {
                outcomes[i] = outcome(task.get(i));
            }
            return outcomes;
        });
    }

    /** Runs on a worker: the outcome of one line. */
    private Outcome outcome(InputLines.Line line) {
        if (line.isTooLong()) {
            return new Outcome(null, "the line is " + line.tooLongBytes + " bytes long, longer than any ciphertext"
                    + " (a line of over " + InputLines.KEPT_BYTES + " bytes is not read)");
        }
        if (line.isBlank()) {
            return Outcome.BLANK;
        }
        try {
            return new Outcome(ring.decrypt(line.text), null);
        } catch (CiphertextRefusedException e) {
            return new Outcome(null, e.getMessage());
        }
    }

    /** Runs on the calling thread: the outcomes in input order, flushed whenever the next is not ready yet. */
    private Summary writeInOrder(BlockingQueue<Future<Outcome[]>> window) {
        Summary summary = new Summary();
        Writer output = new BufferedWriter(new OutputStreamWriter(out, StandardCharsets.US_ASCII), OUTPUT_BUFFER_CHARS);
        String lineEnd = System.lineSeparator();
        try {
            long number = 0;
            while (true) {
                Future<Outcome[]> next = window.poll();
                if (next == null || !next.isDone()) {
                    flush(output);
                }
                if (next == null) {
                    next = window.take();
                }
                if (next == END) {
                    break;
                }
                for (Outcome outcome : outcomesOf(next)) {
                    number++;
                    if (outcome.message != null) {
                        summary.decrypted++;
                        output.write(outcome.message);
                    } else if (outcome.refusal != null) {
                        summary.refused++;
                        output.write(REFUSED);
                        err.println("tolvk: line " + number + ": " + outcome.refusal);
                    } else {
                        summary.blank++;
                    }
                    output.write(lineEnd);
                }
                err.progress(number);
            }
            flush(output);
            return summary;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new UncheckedIOException(new InterruptedIOException("decrypting was interrupted"));
        } catch (IOException e) {
            throw new UncheckedIOException("the output cannot be written: " + LibraryLoader.describe(e), e);
        }
    }

    private void flush(Writer output) throws IOException {
        output.flush();
        if (out.checkError()) {
            throw new IOException("standard output is closed or full");
        }
    }

    /** A task's outcomes; a failure of the reader or a worker reaches the caller as what it is. */
    private static Outcome[] outcomesOf(Future<Outcome[]> future) throws InterruptedException {
        try {
            return future.get();
        } catch (ExecutionException e) {
            Throwable cause = e.getCause();
            if (cause instanceof IOException) {
                throw new UncheckedIOException("the input cannot be read: " + LibraryLoader.describe((IOException) cause),
                        (IOException) cause);
            }
            if (cause instanceof RuntimeException) {
                throw (RuntimeException) cause;
            }
            if (cause instanceof Error) {
                throw (Error) cause;
            }
            throw new IllegalStateException(cause);
        }
    }
}
