package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

/**
 * On the target JVM, whose library reads a wall clock pinned to one second
 * (tolvk.test.pinned.*): the return code and the key chosen for that second.
 */
class TargetClockTest {
    private final SecurityService service = new SecurityService();

    /** The return code, or "refused" where the clock cannot give the date. */
    @Test
    void returnCodeAtThePinnedSecond() {
        String expected = Tolvk.property("tolvk.test.pinned.return_code");
        if (!expected.equals("refused")) {
            assertEquals(expected, service.getReturnCode());
            return;
        }
        IllegalStateException refusal = assertThrows(IllegalStateException.class, service::getReturnCode);
        assertTrue(refusal.getMessage().startsWith("the C library's clock cannot give the date: "),
                refusal.getMessage());
    }

    @Test
    void keyChosenAtThePinnedSecond() throws Exception {
        String message = "31415926535897932384626433832795028841971";
        Keys.Ciphertext checked = Keys.check(message, service.encrypt(message));
        assertEquals(Integer.parseInt(Tolvk.property("tolvk.test.pinned.key_id")), checked.key().id());
    }
}
