package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

/** The JVM under test knows its platform, and the jar's library for it is the one that answers. */
class TargetPlatformTest {
    @Test
    void theJarsLibraryForThisPlatformAnswers() {
        assertEquals(Tolvk.property("tolvk.test.platform"), LibraryLoader.currentPlatform());
        assertEquals(null, System.getProperty(SecurityService.LIBRARY_PATH_PROPERTY));
        assertEquals("CWIJ_AGL", new SecurityService().getAccountId());
    }
}
