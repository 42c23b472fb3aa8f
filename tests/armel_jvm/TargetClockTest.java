package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

/**
 * On the target JVM, whose library reads a wall clock pinned to one second
 * (tolvk.test.pinned.*): the return code and the key chosen for that second.
 */
class TargetClockTest {
    private final SecurityService service = new SecurityService();

    @Test
    void returnCodeAtThePinnedSecond() {
        assertEquals(Tolvk.property("tolvk.test.pinned.return_code"), service.getReturnCode());
    }

    @Test
    void keyChosenAtThePinnedSecond() throws Exception {
        String message = "31415926535897932384626433832795028841971";
        Keys.Ciphertext checked = Keys.check(message, service.encrypt(message));
        assertEquals(Integer.parseInt(Tolvk.property("tolvk.test.pinned.key_id")), checked.key().id());
    }
}
