package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.math.BigInteger;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Instant;
import java.time.ZoneId;
import java.time.ZonedDateTime;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Queue;
import java.util.Set;
import java.util.SplittableRandom;
import java.util.concurrent.BrokenBarrierException;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.Test;

/**
 * Sixteen Java threads share one service and make a mixed load of the five
 * calls; every result is checked independently, and the process's resident
 * memory must not grow with the number of calls.
 */
class ConcurrencyStressTest {
    private static final int THREADS = 16;
    private static final int WARM_UP_CALLS = 1_000;
    private static final int TOTAL_CALLS = 100_000;
    private static final long TIME_LIMIT_MS = 240_000;
    // Room for the collector and the compiler settling; a leak of 40 bytes
    // a call, or 200 bytes an encryption, would exceed it.
    private static final long RSS_GROWTH_LIMIT_KB = 4 * 1024;

    private final Queue<String> failures = new ConcurrentLinkedQueue<>();
    private final AtomicInteger callsMade = new AtomicInteger();

    @Test
    void mixedCallsFromSixteenThreadsAreCorrectAndDoNotGrowTheProcess() throws Exception {
        KeyFixtures keys = KeyFixtures.load();
        SecurityService service = new SecurityService();
        long deadline = System.currentTimeMillis() + TIME_LIMIT_MS;
        int[] checkpoints = {WARM_UP_CALLS, 25_000, 50_000, 75_000, TOTAL_CALLS};
        long[] resident = new long[checkpoints.length];

        // The same sixteen threads throughout: they stop at each checkpoint
        // so that memory is read while no call is running.
        CyclicBarrier stopped = new CyclicBarrier(THREADS + 1);
        CyclicBarrier resumed = new CyclicBarrier(THREADS + 1);
        AtomicInteger tickets = new AtomicInteger();
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
            SplittableRandom random = new SplittableRandom(t);
            threads.add(new Thread(() -> {
                try {
                    for (int limit : checkpoints) {
                        while (System.currentTimeMillis() < deadline && tickets.getAndIncrement() < limit) {
                            oneCall(service, keys, random);
                            callsMade.incrementAndGet();
                        }
                        tickets.updateAndGet(taken -> Math.min(taken, limit));
                        stopped.await();
                        resumed.await();
                    }
                } catch (InterruptedException | BrokenBarrierException e) {
                    failures.add("worker stopped: " + e);
                }
            }, "stress-" + t));
        }
        long started = System.nanoTime();
        threads.forEach(Thread::start);
        for (int i = 0; i < checkpoints.length; i++) {
            stopped.await();
            resident[i] = residentKb();
            System.out.printf("stress: VmRSS after %d calls: %d kB%n", callsMade.get(), resident[i]);
            resumed.await();
        }
        for (Thread thread : threads) {
            thread.join();
        }
        double seconds = (System.nanoTime() - started) / 1e9;
        long growth = resident[checkpoints.length - 1] - resident[0];

        System.out.printf("stress: %d calls from %d threads in %.1f s (%.0f calls/s)%n",
                callsMade.get(), THREADS, seconds, callsMade.get() / seconds);
        System.out.printf("stress: VmRSS after %d calls: %d kB; after %d calls: %d kB (growth %d kB)%n",
                WARM_UP_CALLS, resident[0], TOTAL_CALLS, resident[checkpoints.length - 1], growth);
        assertTrue(failures.isEmpty(), () -> failures.size() + " wrong results, first: " + failures.peek());
        assertEquals(TOTAL_CALLS, callsMade.get(), "calls made within the time limit");
        assertTrue(growth < RSS_GROWTH_LIMIT_KB, "resident memory grew by " + growth + " kB");
    }

    private void oneCall(SecurityService service, KeyFixtures keys, SplittableRandom random) {
        try {
            switch (random.nextInt(5)) {
                case 0 -> checkEncrypt(service, keys, message(random));
                case 1 -> checkLottery(service.getLottery());
                case 2 -> checkReturnCode(service);
                case 3 -> expect("CWIJ_AGL", service.getAccountId());
                default -> expect("KTRWVH", service.getAccountPwd());
            }
        } catch (RuntimeException | Error e) {
            failures.add("unexpected " + e);
        }
    }

    private void checkEncrypt(SecurityService service, KeyFixtures keys, String message) {
        BigInteger m = KeyFixtures.readMessage(message);
        if (m.equals(BigInteger.ZERO) || m.equals(BigInteger.ONE)) {
            try {
                service.encrypt(message);
                failures.add("no exception for the message \"" + message + "\"");
            } catch (IllegalArgumentException expected) {
                // the documented failure of a ciphertext without a 60-digit head
            }
            return;
        }
        String problem = keys.check(message, service.encrypt(message));
        if (problem != null) {
            failures.add(problem);
        }
    }

    /** Mostly numbers of up to 320 digits, some negative or followed by junk, a few 0 and 1. */
    private static String message(SplittableRandom random) {
        int kind = random.nextInt(20);
        if (kind == 0) {
            return random.nextBoolean() ? "0" : "1";
        }
        StringBuilder text = new StringBuilder();
        if (kind == 1) {
            text.append('-');
        }
        text.append((char) ('1' + random.nextInt(9)));
        int digits = random.nextInt(320);
        for (int i = 0; i < digits; i++) {
            text.append((char) ('0' + random.nextInt(10)));
        }
        if (kind == 2) {
            text.append("x\u00e9\ud800").append(random.nextInt());
        }
        return text.toString();
    }

    private void checkLottery(String draw) {
        String problem = DrawFormat.problem(draw);
        if (problem != null) {
            failures.add(problem);
        }
    }

    private void checkReturnCode(SecurityService service) {
        Instant before = Instant.now();
        String code = service.getReturnCode();
        Instant after = Instant.now();
        ZonedDateTime start = ZonedDateTime.ofInstant(before, ZoneId.systemDefault());
        ZonedDateTime end = ZonedDateTime.ofInstant(after, ZoneId.systemDefault());
        if (start.getYear() != end.getYear()) {
            return;  // the year turned during the call
        }
        String yearCode = String.format("%02d", (start.getYear() - 1900) % 100 + 1);
        if (code == null || !code.matches("1234" + yearCode + "[0-9]{8}")) {
            failures.add("malformed return code: " + code);
            return;
        }
        long seconds = Long.parseLong(code.substring(4 + yearCode.length()));
        if (seconds < secondsIntoYear(start) - 1 || seconds > secondsIntoYear(end) + 1) {
            failures.add("return code " + code + " does not match the clock");
        }
    }

    private static long secondsIntoYear(ZonedDateTime time) {
        ZonedDateTime newYear = time.withDayOfYear(1).toLocalDate().atStartOfDay(time.getZone());
        return time.toEpochSecond() - newYear.toEpochSecond();
    }

    private void expect(String wanted, String got) {
        if (!wanted.equals(got)) {
            failures.add("expected " + wanted + ", got " + got);
        }
    }

    private static long residentKb() throws IOException {
        System.gc();
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        throw new IllegalStateException("no VmRSS in /proc/self/status");
    }
}
