package zo.brq.tolvk.bench;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.math.BigInteger;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;

import zo.brq.tolvk.security.SecurityService;

/**
 * Times {@code encrypt} through JNI against the same encryption done with
 * java.math.BigInteger (modPow, toString and the splice of the key id) in the
 * same JVM, on the same message and key. Prints figures; never fails on speed.
 *
 * <p>Usage: EncryptBench KEYS_FILE, where KEYS_FILE holds "id modulus" lines
 * of the library's key table. The library picks the key by the clock, so the
 * key is read back from each ciphertext.
 */
public final class EncryptBench {
    private static final BigInteger EXPONENT = BigInteger.valueOf(65537);
    // Calls of each side before timing, for the JIT compiler to settle; an
    // interpreting JVM (the armel Zero VM) needs only a few:
    // -Dtolvk.bench.warmup=COUNT.
    private static final int WARM_UP_CALLS = Integer.getInteger("tolvk.bench.warmup", 2000);
    // The long messages' checks parse up to a megabyte of digits, which an
    // interpreting JVM takes far too long for: -Dtolvk.bench.long=false.
    private static final int ROUNDS = 9;
    private static final long ROUND_NANOS = 300_000_000L;

    private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();

    private static long sink;

    /** Mean cost of one call over a round, on the wall clock and on this thread's CPU. */
    private static final class Round {
        final double wallNanos;
        final double cpuNanos;

        Round(double wallNanos, double cpuNanos) {
            this.wallNanos = wallNanos;
            this.cpuNanos = cpuNanos;
        }
    }

    private interface Call {
        int run();
    }

    private EncryptBench() {
    }

    public static void main(String[] args) throws IOException {
        if (args.length != 1) {
            System.err.println("usage: EncryptBench KEYS_FILE");
            System.exit(2);
        }
        Map<Long, BigInteger> moduli = readKeys(args[0]);
        SecurityService service = new SecurityService();
        // Below 2^1020, so below every 1024-bit modulus of the table.
        String message = new BigInteger(1020, new Random(20261212)).toString();

        long id = keyIdOf(service.encrypt(message));
        BigInteger modulus = moduli.get(id);
        if (modulus == null) {
            throw new IllegalStateException("key " + id + " is not in " + args[0]);
        }
        BigInteger m = new BigInteger(message);
        checkAgreement(service, message, m, moduli);

        for (int i = 0; i < WARM_UP_CALLS; i++) {
            sink += service.encrypt(message).length();
            sink += javaEncrypt(m, id, modulus).length();
        }
        if (!THREADS.isCurrentThreadCpuTimeSupported()) {
            throw new IllegalStateException("this JVM cannot measure a thread's CPU time");
        }
        Round[] jniRounds = new Round[ROUNDS];
        Round[] javaRounds = new Round[ROUNDS];
        for (int round = 0; round < ROUNDS; round++) {
            jniRounds[round] = time(() -> service.encrypt(message).length());
            javaRounds[round] = time(() -> javaEncrypt(m, id, modulus).length());
        }
        checkAgreement(service, message, m, moduli);

        // The CPU time of this thread includes the native code it runs, and
        // stays meaningful on a machine shared with other work.
        double jniCpu = median(jniRounds, true);
        double javaCpu = median(javaRounds, true);
        double jniWall = median(jniRounds, false);
        double javaWall = median(javaRounds, false);
        System.out.printf("%n== encrypt through JNI beside java.math.BigInteger (one JVM: %s on %s, %d-digit"
                + " message, key %d for java.math, median of %d rounds)%n", System.getProperty("java.vm.name"),
                System.getProperty("os.arch"), message.length(), id, ROUNDS);
        System.out.printf("%-44s %14s %14s%n", "per call", "thread CPU", "wall clock");
        System.out.printf("%-44s %14s %14s%n", "encrypt (JNI, libtolvk)", micros(jniCpu), micros(jniWall));
        System.out.printf("%-44s %14s %14s%n", "BigInteger.modPow + toString + splice", micros(javaCpu),
                micros(javaWall));
        System.out.printf("%-44s %13.2fx %13.2fx%n", "ratio", jniCpu / javaCpu, jniWall / javaWall);
        if (Boolean.parseBoolean(System.getProperty("tolvk.bench.long", "true"))) {
            timeLongMessages(service, moduli);
        }
        if (sink == 42) {
            System.out.println();
        }
    }

    private static final int[] LONG_MESSAGE_DIGITS = {10_000, 100_000, 1_000_000};
    private static final int LONG_MESSAGE_CALLS = 5;

    /**
     * Messages far longer than the modulus, which the library reduces while reading them: the
     * median thread CPU time of a few calls each, and how it grows with the length (linear is 10x
     * per tenfold length). Each ciphertext is checked with java.math.BigInteger.
     */
    private static void timeLongMessages(SecurityService service, Map<Long, BigInteger> moduli) {
        Random random = new Random(20261213);
        System.out.printf("%n== encrypt of long messages through JNI (median of %d calls, thread CPU)%n",
                LONG_MESSAGE_CALLS);
        double previous = 0;
        for (int digits : LONG_MESSAGE_DIGITS) {
            StringBuilder text = new StringBuilder(digits);
            text.append((char) ('1' + random.nextInt(9)));
            while (text.length() < digits) {
                text.append((char) ('0' + random.nextInt(10)));
            }
            String message = text.toString();
            double[] cpu = new double[LONG_MESSAGE_CALLS];
            String cipher = null;
            for (int call = 0; call < LONG_MESSAGE_CALLS; call++) {
                long start = THREADS.getCurrentThreadCpuTime();
                cipher = service.encrypt(message);
                cpu[call] = THREADS.getCurrentThreadCpuTime() - start;
            }
            long id = keyIdOf(cipher);
            String expected = javaEncrypt(decimal(message), id, moduli.get(id));
            if (!cipher.equals(expected)) {
                throw new IllegalStateException("encrypt of " + digits + " digits differs from java.math.BigInteger");
            }
            Arrays.sort(cpu);
            double median = cpu[cpu.length / 2];
            System.out.printf("%,10d digits %14s%s%n", digits, String.format("%.2f ms", median / 1e6),
                    previous > 0 ? String.format("   %.1fx the previous length", median / previous) : "");
            previous = median;
        }
    }

    /** Decimal text as a number; halving keeps java.math's quadratic parser off long texts. */
    private static BigInteger decimal(String digits) {
        if (digits.length() <= 10_000) {
            return new BigInteger(digits);
        }
        int lowLength = digits.length() / 2;
        BigInteger high = decimal(digits.substring(0, digits.length() - lowLength));
        BigInteger low = decimal(digits.substring(digits.length() - lowLength));
        return high.multiply(BigInteger.TEN.pow(lowLength)).add(low);
    }

    private static String micros(double nanos) {
        return String.format("%.2f us", nanos / 1000.0);
    }

    static String javaEncrypt(BigInteger m, long id, BigInteger modulus) {
        String text = m.modPow(EXPONENT, modulus).toString();
        String idText = Long.toString(id);
        StringBuilder out = new StringBuilder(text.length() + 8);
        out.append(text, 0, 60);
        for (int pad = idText.length(); pad < 8; pad++) {
            out.append('0');
        }
        return out.append(idText).append(text, 60, text.length()).toString();
    }

    private static Round time(Call call) {
        long calls = 0;
        long cpuStart = THREADS.getCurrentThreadCpuTime();
        long start = System.nanoTime();
        long elapsed;
        do {
            sink += call.run();
            calls++;
            elapsed = System.nanoTime() - start;
        } while (elapsed < ROUND_NANOS);
        long cpu = THREADS.getCurrentThreadCpuTime() - cpuStart;
        return new Round((double) elapsed / calls, (double) cpu / calls);
    }

    // Both sides must compute the same text, or the comparison means nothing.
    private static void checkAgreement(SecurityService service, String message, BigInteger m,
            Map<Long, BigInteger> moduli) {
        String cipher = service.encrypt(message);
        long id = keyIdOf(cipher);
        String expected = javaEncrypt(m, id, moduli.get(id));
        if (!cipher.equals(expected)) {
            throw new IllegalStateException("encrypt through JNI differs from java.math.BigInteger"
                    + " for key " + id + ":\n" + cipher + "\n" + expected);
        }
    }

    private static long keyIdOf(String cipher) {
        return Long.parseLong(cipher.substring(60, 68));
    }

    private static Map<Long, BigInteger> readKeys(String path) throws IOException {
        Map<Long, BigInteger> moduli = new HashMap<>();
        List<String> lines = Files.readAllLines(Paths.get(path));
        for (String line : lines) {
            String[] fields = line.trim().split("\\s+");
            if (fields.length == 2) {
                moduli.put(Long.parseLong(fields[0]), new BigInteger(fields[1]));
            }
        }
        if (moduli.isEmpty()) {
            throw new IllegalStateException("no keys in " + path);
        }
        return moduli;
    }

    private static double median(Round[] rounds, boolean cpu) {
        double[] values = new double[rounds.length];
        for (int i = 0; i < rounds.length; i++) {
            values[i] = cpu ? rounds[i].cpuNanos : rounds[i].wallNanos;
        }
        Arrays.sort(values);
        return values[values.length / 2];
    }
}
