package zo.brq.tolvk.security;

/**
 * A ciphertext that cannot be decrypted: its text is malformed, it names a
 * key id that the jar's key table lacks, its number is one that no
 * encryption under its key makes, or (from a {@link KeyRing}) the ring lacks
 * its key. The message is one sentence saying which; it never quotes the
 * ciphertext, so it stays one line whatever the text held.
 */
public final class CiphertextRefusedException extends IllegalArgumentException {
    private static final long serialVersionUID = 1L;

    CiphertextRefusedException(String message) {
        super(message);
    }
}
