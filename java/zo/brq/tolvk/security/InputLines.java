package zo.brq.tolvk.security;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;

/**
 * The lines of a byte stream, each at most {@link #KEPT_BYTES} long: a
 * longer line is passed over to its end and only its length kept, so that
 * however long a line is, it never fills memory. A line ends at a line feed;
 * a carriage return before it belongs to the line end, and blanks and tabs
 * around the text are dropped, and so is a UTF-8 byte-order mark at the start
 * of the input, which some editors write. Bytes become characters one for one (ISO
 * 8859-1), so that any byte a ciphertext must not hold is reported as it
 * was, not turned into a replacement character. Not for several threads.
 */
final class InputLines {
    /** Far more than any ciphertext with blanks around it; a longer line is refused unread. */
    static final int KEPT_BYTES = 4096;

    private static final int BUFFER_BYTES = 64 * 1024;
    private static final byte[] BYTE_ORDER_MARK = {(byte) 0xef, (byte) 0xbb, (byte) 0xbf};

    /** One line: its number from 1, its text without line end and surrounding blanks, or its length if too long. */
    static final class Line {
        final long number;
        final String text;
        final long tooLongBytes;

        private Line(long number, String text, long tooLongBytes) {
            this.number = number;
            this.text = text;
            this.tooLongBytes = tooLongBytes;
        }

        boolean isTooLong() {
            return text == null;
        }

        boolean isBlank() {
            return text != null && text.isEmpty();
        }
    }

    private final InputStream in;
    private final byte[] buffer = new byte[BUFFER_BYTES];
    private int position;
    private int limit;
    private boolean ended;
    private long lines;
    private final byte[] kept = new byte[KEPT_BYTES];

    InputLines(InputStream in) {
        this.in = in;
    }

    /** The next line, or null after the last: a last line without a line feed is still a line. */
    Line next() throws IOException {
        int keptLength = 0;
        long length = 0;
        boolean any = false;
        while (true) {
            if (position == limit && !fill()) {
                if (!any) {
                    return null;
                }
                break;
            }
            any = true;
            byte b = buffer[position++];
            if (b == '\n') {
                break;
            }
            if (length < KEPT_BYTES) {
                kept[keptLength++] = b;
            }
            length++;
        }
        lines++;
        if (length > KEPT_BYTES) {
            return new Line(lines, null, length);
        }
        int start = lines == 1 && startsWithByteOrderMark(keptLength) ? BYTE_ORDER_MARK.length : 0;
        return new Line(lines, trimmed(start, keptLength), 0);
    }

    /** Whether bytes of the input are read and not yet taken: the next line may need no wait for the input. */
    boolean hasBufferedBytes() {
        return position < limit;
    }

    private boolean startsWithByteOrderMark(int length) {
        if (length < BYTE_ORDER_MARK.length) {
            return false;
        }
        for (int i = 0; i < BYTE_ORDER_MARK.length; i++) {
            if (kept[i] != BYTE_ORDER_MARK[i]) {
                return false;
            }
        }
        return true;
    }

    private String trimmed(int from, int length) {
        int end = length;
        if (end > 0 && kept[end - 1] == '\r') {
            end--;
        }
        while (end > 0 && isBlank(kept[end - 1])) {
            end--;
        }
        int start = from;
        while (start < end && isBlank(kept[start])) {
            start++;
        }
        return new String(kept, start, end - start, StandardCharsets.ISO_8859_1);
    }

    private static boolean isBlank(byte b) {
        return b == ' ' || b == '\t';
    }

    private boolean fill() throws IOException {
        if (ended) {
            return false;
        }
        int read = in.read(buffer, 0, buffer.length);
        while (read == 0) {
            read = in.read(buffer, 0, buffer.length);
        }
        if (read < 0) {
            ended = true;
            return false;
        }
        position = 0;
        limit = read;
        return true;
    }
}
