package example;

import zo.brq.tolvk.security.Ciphertext;
import zo.brq.tolvk.security.KeyTable;
import zo.brq.tolvk.security.SecurityService;

/** Asks before using the library, encrypts, and names the key the ciphertext was made with. */
public final class TerminalApp {
    private TerminalApp() {
    }

    public static void main(String[] args) {
        if (!SecurityService.isAvailable()) {
            System.out.println("unavailable: " + SecurityService.loadFailure());
            return;
        }
        SecurityService service = new SecurityService();
        Ciphertext ciphertext = Ciphertext.parse(service.encrypt("123456789"));
        System.out.println("account " + service.getAccountId());
        System.out.println("key " + ciphertext.keyId() + " of " + KeyTable.publicKeys().size()
                + ", known: " + KeyTable.publicKeys().containsKey(ciphertext.keyId()));
    }
}
