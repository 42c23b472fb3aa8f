package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.Instant;
import java.time.ZoneId;
import java.time.ZonedDateTime;
import java.util.HashSet;
import java.util.Set;
import org.junit.jupiter.api.Test;

/** The argument-less calls through the real JVM, on the real clock. */
class ServiceCallsTest {
    private final SecurityService service = new SecurityService();

    @Test
    void credentialsAreFreshStringsWithTheStoredText() {
        String first = service.getAccountId();
        String second = service.getAccountId();
        assertEquals("CWIJ_AGL", first);
        assertEquals(first, second);
        assertNotSame(first, second);
        assertEquals("KTRWVH", service.getAccountPwd());
    }

    /** Fails unless {@code draw} is one well-formed draw (see DrawFormat). */
    static void assertWellFormedDraw(String draw) {
        assertNull(DrawFormat.problem(draw));
    }

    @Test
    void drawsAreWellFormedAndVary() {
        Set<String> draws = new HashSet<>();
        Set<Integer> seen = new HashSet<>();
        for (int i = 0; i < 2000; i++) {
            String draw = service.getLottery();
            assertWellFormedDraw(draw);
            draws.add(draw);
            for (String field : draw.split(" ")) {
                seen.add(Integer.parseInt(field));
            }
        }
        // The draws of a process follow a 32-bit seed walk that enters a
        // cycle, typically after a few thousand draws and with a small
        // chance after a few dozen: repeats are expected, but only well
        // after the first draws.
        assertTrue(draws.size() >= 20, "repeated draws: only " + draws.size() + " distinct of 2000");
        assertEquals(42, seen.size(), "every number from 1 to 42 comes up");
    }

    /** The seconds a return code must carry at `instant`, in the JVM's time zone. */
    private static long secondsIntoYear(Instant instant) {
        ZonedDateTime now = instant.atZone(ZoneId.systemDefault());
        ZonedDateTime yearStart = now.withDayOfYear(1).toLocalDate().atStartOfDay(now.getZone());
        return instant.getEpochSecond() - yearStart.toEpochSecond();
    }

    @Test
    void returnCodeMatchesTheClock() {
        Instant before = Instant.now();
        String code = service.getReturnCode();
        Instant after = Instant.now();

        assertTrue(code.matches("1234\\d{10}"), code);
        int year = before.atZone(ZoneId.systemDefault()).getYear();
        assertEquals(String.format("%02d", (year - 1900) % 100 + 1), code.substring(4, 6));
        long seconds = Long.parseLong(code.substring(6));
        assertTrue(seconds >= secondsIntoYear(before) && seconds <= secondsIntoYear(after),
                code + " outside [" + secondsIntoYear(before) + ", " + secondsIntoYear(after) + "]");
    }
}
