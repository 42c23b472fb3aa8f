package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.api.Test;

/**
 * What depends on the clock, each case in a JVM of its own whose wall clock
 * is frozen by libfaketime at a given second.
 */
class PinnedClockTest {
    private static final String UTC = "UTC";
    // Central European time as a POSIX rule, so no time zone files are needed.
    private static final String CENTRAL_EUROPE = "CET-1CEST,M3.5.0,M10.5.0/3";

    @ParameterizedTest(name = "{3}")
    @CsvSource(delimiter = '|', textBlock = """
        1767225600 | UTC                        | 12342700000000  | start of 2026
        1767225700 | UTC                        | 12342700000100  | 100 seconds later
        1735689599 | UTC                        | 12342531622399  | 31 Dec 23:59:59 of leap year 2024
        1767225599 | UTC                        | 12342631535999  | 31 Dec 23:59:59 of common year 2025
        4083955200 | UTC                        | 123410013046400 | 1 June 2099, three-digit year code
        1767222000 | CET-1CEST,M3.5.0,M10.5.0/3 | 12342700000000  | local midnight of 1 January in Central Europe
        1782900000 | CET-1CEST,M3.5.0,M10.5.0/3 | 12342715678000  | 1 July, summer time, 12:00 local
        """)
    void returnCodeAtPinnedSecond(long epochSecond, String tz, String expected, String label)
            throws Exception {
        assertEquals(List.of(expected), Tolvk.cliAt(epochSecond, tz, "return-code").lines(), label);
    }

    @Test
    void drawsOfAProcessFollowFromItsStartingClock() throws Exception {
        long second = 1767225600L;
        List<String> draws = Tolvk.cliAt(second, UTC, "lottery", "50").lines();
        assertEquals(50, draws.size());
        draws.forEach(ServiceCallsTest::assertWellFormedDraw);

        // A frozen clock reads 0 ms: the first state is the seconds followed by "0".
        assertEquals(Tolvk.libcModel("lottery", Long.toString(second), "0", "50"), draws);
        assertEquals(draws, Tolvk.cliAt(second, CENTRAL_EUROPE, "lottery", "50").lines(),
                "same clock, same draws, whatever the time zone");
        assertNotEquals(draws.get(0), Tolvk.cliAt(second + 1, UTC, "lottery").lines().get(0));
    }
}
