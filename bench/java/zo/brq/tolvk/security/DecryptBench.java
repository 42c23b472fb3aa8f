package zo.brq.tolvk.security;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.lang.management.ManagementFactory;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.interfaces.RSAPrivateKey;
import java.security.interfaces.RSAPublicKey;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import javax.crypto.Cipher;

/**
 * The back office's batch decryption ({@code decrypt --keys DIR}, run
 * in-process through the command line with its input in memory and its
 * output discarded) beside a plain single-thread loop over the runtime's
 * RSA cipher with the same keys and input; then the resident memory of a
 * run of 1 million lines against one of 10 thousand, each in a JVM of its
 * own, with the default heap and with a 64 MB one. Prints figures; never
 * fails on speed.
 *
 * <p>Usage: DecryptBench KEY_FOLDER [LINES] (default 20000), where
 * KEY_FOLDER holds the private keys of the jar's key table. The ciphertexts
 * are made with the runtime's public-key cipher under the table's keys and
 * the splice of the key id. {@code -Dtolvk.bench.rss=false} leaves out the
 * memory runs, which take minutes.
 */
public final class DecryptBench {
    private static final int ROUNDS = 3;
    private static final int DISTINCT_CIPHERTEXTS = 1000;
    private static final int[] RSS_LINES = {10_000, 1_000_000};

    private DecryptBench() {
    }

    public static void main(String[] args) throws Exception {
        if (args.length == 3 && args[0].equals("rss")) {
            printResidentMemoryAfter(Paths.get(args[1]), Integer.parseInt(args[2]));
            return;
        }
        if (args.length < 1 || args.length > 2) {
            System.err.println("usage: DecryptBench KEY_FOLDER [LINES]");
            System.exit(2);
        }
        Path keys = Paths.get(args[0]);
        int lines = args.length == 2 ? Integer.parseInt(args[1]) : 20_000;
        List<String> ciphertexts = ciphertexts(DISTINCT_CIPHERTEXTS, new Random(25));
        byte[] input = joined(ciphertexts, lines);
        Map<Integer, Cipher> ciphers = decryptingCiphers(keys);
        int processors = Runtime.getRuntime().availableProcessors();

        checkAgreement(keys, ciphers, ciphertexts);
        // Warm-up: the JIT compiler settles on both sides before any round is timed.
        plainLoop(ciphers, input);
        batch(keys, 1, input);
        batch(keys, processors, input);

        String loadBefore = loadAverage();
        Timing[] plain = new Timing[ROUNDS];
        Timing[] one = new Timing[ROUNDS];
        Timing[] all = new Timing[ROUNDS];
        for (int round = 0; round < ROUNDS; round++) {
            plain[round] = time(() -> plainLoop(ciphers, input));
            one[round] = time(() -> batch(keys, 1, input));
            all[round] = time(() -> batch(keys, processors, input));
        }
        Timing plainTime = median(plain);
        Timing oneTime = median(one);
        Timing allTime = median(all);
        System.out.printf("%n== batch decryption beside a plain loop over the runtime's cipher (%s on %s, %d"
                + " processors, %,d lines of %d distinct ciphertexts, median of %d rounds by wall clock;"
                + " load average %s before, %s after)%n",
                System.getProperty("java.vm.name"), System.getProperty("os.arch"), processors, lines,
                DISTINCT_CIPHERTEXTS, ROUNDS, loadBefore, loadAverage());
        System.out.printf("%-48s %14s %-30s %14s %11s%n", "", "ciphertexts/s", "     ratio", "CPU per line",
                "cores used");
        row("plain loop, Cipher RSA/ECB/NoPadding, 1 thread", plainTime, lines, "");
        row("decrypt --keys, --threads 1", oneTime, lines,
                String.format("%9.2fx  of the plain loop", plainTime.wallSeconds / oneTime.wallSeconds));
        row("decrypt --keys, --threads " + processors, allTime, lines,
                String.format("%9.2fx  of --threads 1", oneTime.wallSeconds / allTime.wallSeconds));
        if (Boolean.parseBoolean(System.getProperty("tolvk.bench.rss", "true"))) {
            residentMemory(keys);
        }
    }

    /** Valid ciphertexts: random messages below 2^1000 under keys drawn from the table, by its public-key cipher. */
    static List<String> ciphertexts(int count, Random random) throws Exception {
        List<Integer> ids = new ArrayList<>(KeyTable.publicKeys().keySet());
        Cipher cipher = Cipher.getInstance("RSA/ECB/NoPadding");
        List<String> texts = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            int id = ids.get(random.nextInt(ids.size()));
            RSAPublicKey key = KeyTable.publicKey(id);
            cipher.init(Cipher.ENCRYPT_MODE, key);
            byte[] number = cipher.doFinal(unsigned(new BigInteger(1000, random), 0));
            String digits = new BigInteger(1, number).toString();
            if (digits.length() <= Ciphertext.HEAD_DIGITS) {
                i--;
                continue;
            }
            texts.add(digits.substring(0, 60) + String.format("%08d", id) + digits.substring(60));
        }
        return texts;
    }

    /** The magnitude of {@code value} in {@code length} bytes (its own length when 0). */
    private static byte[] unsigned(BigInteger value, int length) {
        byte[] signed = value.toByteArray();
        byte[] bytes = signed[0] == 0 && signed.length > 1 ? Arrays.copyOfRange(signed, 1, signed.length) : signed;
        if (length == 0 || bytes.length == length) {
            return bytes;
        }
        byte[] padded = new byte[length];
        System.arraycopy(bytes, 0, padded, length - bytes.length, bytes.length);
        return padded;
    }

    private static byte[] joined(List<String> ciphertexts, int lines) {
        ByteArrayOutputStream input = new ByteArrayOutputStream();
        for (int i = 0; i < lines; i++) {
            byte[] line = (ciphertexts.get(i % ciphertexts.size()) + "\n").getBytes(StandardCharsets.US_ASCII);
            input.write(line, 0, line.length);
        }
        return input.toByteArray();
    }

    private static Map<Integer, Cipher> decryptingCiphers(Path keys) throws Exception {
        Map<Integer, Cipher> ciphers = new HashMap<>();
        for (int id : KeyTable.publicKeys().keySet()) {
            RSAPrivateKey key = PrivateKeyFile.read(keys.resolve(id + ".pem"));
            Cipher cipher = Cipher.getInstance("RSA/ECB/NoPadding");
            cipher.init(Cipher.DECRYPT_MODE, key);
            ciphers.put(id, cipher);
        }
        return ciphers;
    }

    /** The plain loop over the input: split each line, decrypt with the key's cipher, write in decimal. */
    private static void plainLoop(Map<Integer, Cipher> ciphers, byte[] input) throws Exception {
        long sink = 0;
        String text = new String(input, StandardCharsets.US_ASCII);
        for (int from = 0, end = text.indexOf('\n'); end >= 0; from = end + 1, end = text.indexOf('\n', from)) {
            sink += plainDecrypt(ciphers, text.substring(from, end)).length();
        }
        if (sink == 0) {
            throw new IllegalStateException("the plain loop decrypted nothing");
        }
    }

    private static String plainDecrypt(Map<Integer, Cipher> ciphers, String line) throws Exception {
        int id = Integer.parseInt(line.substring(60, 68));
        BigInteger number = new BigInteger(line.substring(0, 60) + line.substring(68));
        Cipher cipher = ciphers.get(id);
        return new BigInteger(1, cipher.doFinal(unsigned(number, cipher.getOutputSize(0)))).toString();
    }

    /** decrypt --keys on the input, output discarded. */
    private static void batch(Path keys, int threads, byte[] input) {
        int status = Main.run(new String[] {"decrypt", "--keys", keys.toString(), "--threads", Integer.toString(threads)},
                new ByteArrayInputStream(input), new PrintStream(new Discard()), new PrintStream(new Discard()), false);
        if (status != 0) {
            throw new IllegalStateException("decrypt --keys exited with status " + status);
        }
    }

    /** Both sides must give the same messages, or the comparison means nothing. */
    private static void checkAgreement(Path keys, Map<Integer, Cipher> ciphers, List<String> ciphertexts)
            throws Exception {
        KeyRing ring = KeyRing.fromFolder(keys);
        for (String text : ciphertexts) {
            if (!ring.decrypt(text).equals(plainDecrypt(ciphers, text))) {
                throw new IllegalStateException("the key ring and the runtime's cipher differ on " + text);
            }
        }
    }

    /** Wall-clock and whole-process CPU seconds of one round. */
    private static final class Timing {
        final double wallSeconds;
        final double cpuSeconds;

        Timing(double wallSeconds, double cpuSeconds) {
            this.wallSeconds = wallSeconds;
            this.cpuSeconds = cpuSeconds;
        }
    }

    private interface Round {
        void run() throws Exception;
    }

    private static Timing time(Round round) throws Exception {
        long cpu = processCpuNanos();
        long start = System.nanoTime();
        round.run();
        return new Timing((System.nanoTime() - start) / 1e9, (processCpuNanos() - cpu) / 1e9);
    }

    /** The CPU time of every thread of this JVM, the workers' with the rest. */
    private static long processCpuNanos() {
        java.lang.management.OperatingSystemMXBean system = ManagementFactory.getOperatingSystemMXBean();
        if (!(system instanceof com.sun.management.OperatingSystemMXBean)) {
            return 0;
        }
        return ((com.sun.management.OperatingSystemMXBean) system).getProcessCpuTime();
    }

    private static void row(String name, Timing timing, int lines, String ratio) {
        System.out.printf("%-48s %,14.0f %-30s %11.1f us %11.2f%n", name, lines / timing.wallSeconds, ratio,
                timing.cpuSeconds / lines * 1e6, timing.cpuSeconds / timing.wallSeconds);
    }

    private static String loadAverage() throws IOException {
        String[] fields = new String(Files.readAllBytes(Paths.get("/proc/loadavg")), StandardCharsets.US_ASCII).split(" ");
        return fields[0] + " " + fields[1];
    }

    private static Timing median(Timing[] timings) {
        Timing[] sorted = timings.clone();
        Arrays.sort(sorted, (a, b) -> Double.compare(a.wallSeconds, b.wallSeconds));
        return sorted[sorted.length / 2];
    }

    private static final class Discard extends OutputStream {
        @Override
        public void write(int b) {
        }

        @Override
        public void write(byte[] b, int off, int len) {
        }
    }

    /**
     * Each count of lines in a JVM of its own, which prints its resident
     * memory at the end: once with the JVM's default heap, as {@code java -jar}
     * runs, whose young generation is still being touched for the first time
     * after 10 thousand lines; and once with a 64 MB heap, which a run that
     * kept its 317 MB of input would overflow.
     */
    private static void residentMemory(Path keys) throws IOException, InterruptedException {
        for (String heap : new String[] {null, "-Xmx64m"}) {
            residentMemory(keys, heap);
        }
    }

    private static void residentMemory(Path keys, String heap) throws IOException, InterruptedException {
        System.out.printf("%n== resident memory of decrypt --keys at the end of a run (a JVM each, %s, all"
                + " processors)%n", heap == null ? "default heap" : heap);
        System.out.printf("%12s %14s %14s%n", "lines", "VmRSS", "VmHWM (peak)");
        long[] rss = new long[RSS_LINES.length];
        for (int i = 0; i < RSS_LINES.length; i++) {
            List<String> command = new ArrayList<>();
            command.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
            if (heap != null) {
                command.add(heap);
            }
            command.addAll(Arrays.asList("-cp", System.getProperty("java.class.path"),
                    DecryptBench.class.getName(), "rss", keys.toString(), Integer.toString(RSS_LINES[i])));
            Process run = new ProcessBuilder(command).redirectErrorStream(true).start();
            String report = new String(readAll(run.getInputStream()), StandardCharsets.UTF_8).trim();
            if (run.waitFor() != 0) {
                throw new IllegalStateException("the memory run failed: " + report);
            }
            String[] fields = report.split(" ");
            rss[i] = Long.parseLong(fields[0]);
            System.out.printf("%,12d %,11d kB %,11d kB%n", RSS_LINES[i], rss[i], Long.parseLong(fields[1]));
        }
        System.out.printf("difference %,d kB (%.1f MB)%n", rss[1] - rss[0], (rss[1] - rss[0]) / 1024.0);
    }

    private static byte[] readAll(InputStream in) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] buffer = new byte[8192];
        for (int read = in.read(buffer); read >= 0; read = in.read(buffer)) {
            bytes.write(buffer, 0, read);
        }
        return bytes.toByteArray();
    }

    /** In a JVM of its own: a run over {@code lines} lines made as they are read, then "VmRSS VmHWM" in kB. */
    private static void printResidentMemoryAfter(Path keys, int lines) throws Exception {
        List<String> ciphertexts = ciphertexts(DISTINCT_CIPHERTEXTS, new Random(25));
        InputStream input = new GeneratedLines(ciphertexts, lines);
        int status = Main.run(new String[] {"decrypt", "--keys", keys.toString()}, input,
                new PrintStream(new Discard()), new PrintStream(new Discard()), false);
        if (status != 0) {
            throw new IllegalStateException("decrypt --keys exited with status " + status);
        }
        long rss = 0;
        long peak = 0;
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) {
                rss = Long.parseLong(line.replaceAll("[^0-9]", ""));
            } else if (line.startsWith("VmHWM:")) {
                peak = Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        System.out.println(rss + " " + peak);
    }

    /** The lines of a long input made as they are read, so that the input itself takes no memory. */
    private static final class GeneratedLines extends InputStream {
        private final byte[][] lines;
        private final long count;
        private long index;
        private int position;

        GeneratedLines(List<String> ciphertexts, long count) {
            this.lines = new byte[ciphertexts.size()][];
            for (int i = 0; i < lines.length; i++) {
                lines[i] = (ciphertexts.get(i) + "\n").getBytes(StandardCharsets.US_ASCII);
            }
            this.count = count;
        }

        @Override
        public int read() {
            byte[] one = new byte[1];
            return read(one, 0, 1) < 0 ? -1 : one[0];
        }

        @Override
        public int read(byte[] buffer, int offset, int length) {
            if (index == count) {
                return -1;
            }
            byte[] line = lines[(int) (index % lines.length)];
            int copied = Math.min(length, line.length - position);
            System.arraycopy(line, position, buffer, offset, copied);
            position += copied;
            if (position == line.length) {
                position = 0;
                index++;
            }
            return copied;
        }
    }
}
