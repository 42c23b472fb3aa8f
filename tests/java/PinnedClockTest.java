package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

import java.util.List;
import java.util.Map;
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

    /**
     * A clock frozen at -1, its error value (libfaketime takes no negative
     * count, but a date that is -1 in UTC): no return code, one line saying
     * why, while the draws and the key choice take the reading as a seed.
     */
    @Test
    void aClockReportingAnErrorGivesNoReturnCode() throws Exception {
        Map<String, String> frozen = Map.of(
                "LD_PRELOAD", Tolvk.property("tolvk.test.faketime"),
                "FAKETIME", "1969-12-31 23:59:59",
                "FAKETIME_DONT_FAKE_MONOTONIC", "1",
                "TZ", UTC);
        Tolvk.Run refused = Tolvk.cli(frozen, "return-code");
        assertEquals(1, refused.status(), refused.err());
        assertEquals("", refused.out());
        assertEquals("tolvk: return-code failed: the C library's clock cannot give the date: reading it failed",
                refused.err().strip());

        Tolvk.Run draws = Tolvk.cli(frozen, "lottery", "3");
        assertEquals(0, draws.status(), draws.err());
        assertEquals(Tolvk.libcModel("lottery", "-1", "0", "3"), draws.lines());
        Tolvk.Run encrypted = Tolvk.cli(frozen, "encrypt", "1234567");
        assertEquals(0, encrypted.status(), encrypted.err());
        int position = Integer.parseInt(Tolvk.libcModel("first-rand", "-1").get(0));
        assertEquals(1004 + position, Keys.check("1234567", encrypted.lines().get(0)).key().id());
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
