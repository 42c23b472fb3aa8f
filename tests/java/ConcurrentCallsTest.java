package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.Callable;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/** All five calls from eight Java threads at once: every result stays whole and right. */
class ConcurrentCallsTest {
    private static final int THREADS = 8;
    private static final int ROUNDS = 60;

    private static Callable<Integer> caller(int seed, CountDownLatch start) {
        return () -> {
            SecurityService service = new SecurityService();
            Random random = new Random(seed);
            start.countDown();
            start.await();
            int calls = 0;
            for (int round = 0; round < ROUNDS; round++) {
                assertEquals("CWIJ_AGL", service.getAccountId());
                assertEquals("KTRWVH", service.getAccountPwd());
                String code = service.getReturnCode();
                assertTrue(code.matches("1234\\d{10}"), code);
                ServiceCallsTest.assertWellFormedDraw(service.getLottery());
                String message = (random.nextBoolean() ? "-" : "") + (2 + random.nextInt(Integer.MAX_VALUE - 2))
                        + "123456789012345678901234567890".substring(random.nextInt(30));
                Keys.check(message, service.encrypt(message));
                calls += 5;
            }
            return calls;
        };
    }

    @Test
    void eightThreadsCallEverythingAtOnce() throws Exception {
        ExecutorService pool = Executors.newFixedThreadPool(THREADS);
        try {
            CountDownLatch start = new CountDownLatch(THREADS);
            List<Future<Integer>> results = new ArrayList<>();
            for (int t = 0; t < THREADS; t++) {
                results.add(pool.submit(caller(t, start)));
            }
            int calls = 0;
            for (Future<Integer> result : results) {
                calls += result.get(120, TimeUnit.SECONDS);
            }
            assertEquals(THREADS * ROUNDS * 5, calls);
        } finally {
            pool.shutdownNow();
        }
    }
}
