package zo.brq.tolvk.security;

import java.io.ByteArrayOutputStream;
import java.math.BigInteger;
import java.util.Arrays;

/**
 * The few DER elements RSA keys are made of: written for the key table's
 * public keys, read for a private key file.
 */
final class Der {
    static final int INTEGER = 0x02;
    static final int BIT_STRING = 0x03;
    static final int OCTET_STRING = 0x04;
    static final int NULL = 0x05;
    static final int OBJECT_IDENTIFIER = 0x06;
    static final int SEQUENCE = 0x30;

    /** The algorithm rsaEncryption, 1.2.840.113549.1.1.1, as DER writes its arcs. */
    static final byte[] RSA_ENCRYPTION = {0x2a, (byte) 0x86, 0x48, (byte) 0x86, (byte) 0xf7, 0x0d, 1, 1, 1};

    private Der() {
    }

    /** An element: its tag, the length of {@code contents} in the shortest form, the contents in order. */
    static byte[] element(int tag, byte[]... contents) {
        int length = 0;
        for (byte[] part : contents) {
            length += part.length;
        }
        ByteArrayOutputStream out = new ByteArrayOutputStream(length + 6);
        out.write(tag);
        if (length < 0x80) {
            out.write(length);
        } else {
            int count = (32 - Integer.numberOfLeadingZeros(length) + 7) / 8;
            out.write(0x80 | count);
            for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) {
                out.write(length >>> shift);
            }
        }
        for (byte[] part : contents) {
            out.write(part, 0, part.length);
        }
        return out.toByteArray();
    }

    static byte[] integer(BigInteger value) {
        return element(INTEGER, value.toByteArray());
    }

    /** The AlgorithmIdentifier of RSA keys: rsaEncryption with NULL parameters. */
    static byte[] rsaAlgorithm() {
        return element(SEQUENCE, element(OBJECT_IDENTIFIER, RSA_ENCRYPTION), element(NULL));
    }

    /**
     * Reads elements within the bytes of the element that holds them. Every
     * length is checked against what encloses it before it is used, so a
     * truncated or forged key file ends in an IllegalArgumentException that
     * names the element, never in an index out of bounds or an allocation
     * the file's size does not bound.
     */
    static final class Reader {
        /** Three length bytes reach 16 MiB, past any key file; longer forms are not read. */
        private static final int MAX_LENGTH_BYTES = 3;

        private final byte[] bytes;
        private final int end;
        private int at;

        Reader(byte[] bytes) {
            this(bytes, 0, bytes.length);
        }

        private Reader(byte[] bytes, int from, int end) {
            this.bytes = bytes;
            this.at = from;
            this.end = end;
        }

        boolean atEnd() {
            return at == end;
        }

        /** The next element, which must have {@code tag}: a reader of its contents alone. */
        Reader element(int tag, String what) {
            if (at == end) {
                throw new IllegalArgumentException(what + " is missing");
            }
            int found = bytes[at++] & 0xff;
            if (found != tag) {
                throw new IllegalArgumentException(String.format("%s has DER tag 0x%02x where 0x%02x belongs",
                        what, found, tag));
            }
            int length = length(what);
            Reader contents = new Reader(bytes, at, at + length);
            at += length;
            return contents;
        }

        /** The next element, an INTEGER. */
        BigInteger integer(String what) {
            Reader contents = element(INTEGER, what);
            if (contents.atEnd()) {
                throw new IllegalArgumentException(what + " is an INTEGER without digits");
            }
            return new BigInteger(contents.rest());
        }

        /** The bytes from here to the end of this reader's element. */
        byte[] rest() {
            return Arrays.copyOfRange(bytes, at, end);
        }

        /** Refuses bytes after the last element {@code what} may hold. */
        void requireEnd(String what) {
            if (!atEnd()) {
                throw new IllegalArgumentException(what + " is followed by " + (end - at) + " bytes it does not hold");
            }
        }

        /** The length that follows a tag, in the short form or the long one, within this reader's bytes. */
        private int length(String what) {
            if (at == end) {
                throw new IllegalArgumentException(what + " has no length");
            }
            int first = bytes[at++] & 0xff;
            int length = first;
            if (first >= 0x80) {
                int count = first & 0x7f;
                if (count == 0 || count > MAX_LENGTH_BYTES || count > end - at) {
                    throw new IllegalArgumentException(what + " has a length that DER does not write or this file lacks");
                }
                length = 0;
                for (int i = 0; i < count; i++) {
                    length = length << 8 | (bytes[at++] & 0xff);
                }
            }
            if (length > end - at) {
                throw new IllegalArgumentException(what + " is " + length + " bytes long, more than the "
                        + (end - at) + " left for it");
            }
            return length;
        }
    }
}
