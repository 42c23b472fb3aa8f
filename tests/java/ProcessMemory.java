package zo.brq.tolvk.security;

import java.io.IOException;
import java.io.RandomAccessFile;
import java.lang.management.ManagementFactory;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.management.ObjectName;

/**
 * Searches this JVM's own writable memory outside the Java heap (the C heap, thread stacks,
 * the libraries' data) for byte patterns, through /proc/self/maps and /proc/self/mem.
 *
 * <p>The patterns live in the Java heap, which is not searched, and the search keeps no native
 * buffer of its own beyond the copies the reads make of memory it has already searched, so it
 * cannot find its own patterns.
 */
final class ProcessMemory {
    /** A run of bytes to look for, and what it is, for the report. */
    record Needle(byte[] bytes, String what) {
    }

    /** One place a needle was found. */
    record Hit(long address, String mapping, String what) {
        @Override
        public String toString() {
            return String.format("0x%x in %s: %s", address, mapping, what);
        }
    }

    private record Mapping(long start, long end, String name) {
    }

    /** Longest needle that the search finds across the boundary of two reads. */
    private static final int LONGEST = 64;
    private static final int READ_SIZE = 1 << 20;

    private final Map<Long, List<Needle>> byFirstWord = new HashMap<>();
    private final LongSet firstWords = new LongSet();

    /** Needles of 8 to LONGEST bytes; the first 8 bytes of each must not all be zero. */
    ProcessMemory(List<Needle> needles) {
        for (Needle needle : needles) {
            if (needle.bytes().length < 8 || needle.bytes().length > LONGEST) {
                throw new IllegalArgumentException("needle of " + needle.bytes().length + " bytes: " + needle.what());
            }
            long first = word(needle.bytes(), 0);
            if (first == 0) {
                throw new IllegalArgumentException("needle starting with 8 zero bytes: " + needle.what());
            }
            byFirstWord.computeIfAbsent(first, k -> new ArrayList<>()).add(needle);
            firstWords.add(first);
        }
    }

    /** Every place outside the Java heap where a needle is found, in address order. */
    List<Hit> search() throws Exception {
        long[] heap = javaHeap();
        TreeMap<Long, Hit> hits = new TreeMap<>();
        byte[] buffer = new byte[READ_SIZE + LONGEST];
        try (RandomAccessFile memory = new RandomAccessFile("/proc/self/mem", "r")) {
            for (Mapping mapping : writableMappings()) {
                for (long[] part : outside(mapping, heap)) {
                    searchPart(memory, part[0], part[1], mapping.name(), buffer, hits);
                }
            }
        }
        return new ArrayList<>(hits.values());
    }

    private void searchPart(RandomAccessFile memory, long start, long end, String name, byte[] buffer,
            TreeMap<Long, Hit> hits) throws IOException {
        ByteBuffer words = ByteBuffer.wrap(buffer).order(ByteOrder.LITTLE_ENDIAN);
        int kept = 0;  // bytes carried over from the previous read, at the buffer's start
        for (long at = start; at < end; ) {
            int length = (int) Math.min(READ_SIZE, end - at);
            memory.seek(at);
            memory.readFully(buffer, kept, length);
            int filled = kept + length;
            long base = at - kept;
            for (int i = 0; i + 8 <= filled; i++) {
                long first = words.getLong(i);
                if (first != 0 && firstWords.contains(first)) {
                    for (Needle needle : byFirstWord.get(first)) {
                        if (matches(buffer, i, filled, needle.bytes())) {
                            hits.putIfAbsent(base + i, new Hit(base + i, name, needle.what()));
                        }
                    }
                }
            }
            kept = Math.min(LONGEST - 1, filled);
            System.arraycopy(buffer, filled - kept, buffer, 0, kept);
            at += length;
        }
    }

    private static boolean matches(byte[] buffer, int at, int filled, byte[] needle) {
        if (at + needle.length > filled) {
            return false;
        }
        for (int k = 8; k < needle.length; k++) {
            if (buffer[at + k] != needle[k]) {
                return false;
            }
        }
        return true;
    }

    private static long word(byte[] bytes, int at) {
        return ByteBuffer.wrap(bytes, at, 8).order(ByteOrder.LITTLE_ENDIAN).getLong();
    }

    /** Readable and writable mappings, the only ones a program can have left data in. */
    private static List<Mapping> writableMappings() throws IOException {
        List<Mapping> mappings = new ArrayList<>();
        for (String line : Files.readAllLines(Path.of("/proc/self/maps"), StandardCharsets.UTF_8)) {
            String[] fields = line.trim().split("\\s+", 6);
            String perms = fields[1];
            if (perms.charAt(0) != 'r' || perms.charAt(1) != 'w') {
                continue;
            }
            String[] range = fields[0].split("-");
            String name = fields.length == 6 ? fields[5] : "[anonymous]";
            mappings.add(new Mapping(Long.parseUnsignedLong(range[0], 16), Long.parseUnsignedLong(range[1], 16), name));
        }
        return mappings;
    }

    /** The parts of a mapping outside [heap[0], heap[1]). */
    private static List<long[]> outside(Mapping mapping, long[] heap) {
        List<long[]> parts = new ArrayList<>();
        if (mapping.start() < heap[0]) {
            parts.add(new long[] {mapping.start(), Math.min(mapping.end(), heap[0])});
        }
        if (mapping.end() > heap[1]) {
            parts.add(new long[] {Math.max(mapping.start(), heap[1]), mapping.end()});
        }
        return parts;
    }

    private static final Pattern RANGE = Pattern.compile("\\[(0x[0-9a-f]+)(?:, 0x[0-9a-f]+)*, (0x[0-9a-f]+)\\)");

    /**
     * The Java heap's address range, from the JVM's own report (the GC.heap_info diagnostic
     * command): from the lowest to the highest address of every space it lists.
     */
    static long[] javaHeap() throws Exception {
        Object report = ManagementFactory.getPlatformMBeanServer().invoke(
                new ObjectName("com.sun.management:type=DiagnosticCommand"), "gcHeapInfo",
                new Object[] {null}, new String[] {String[].class.getName()});
        long low = Long.MAX_VALUE;
        long high = 0;
        Matcher range = RANGE.matcher(report.toString());
        while (range.find()) {
            low = Math.min(low, Long.parseUnsignedLong(range.group(1).substring(2), 16));
            high = Math.max(high, Long.parseUnsignedLong(range.group(2).substring(2), 16));
        }
        if (high == 0) {
            throw new IllegalStateException("no heap range in the JVM's report:\n" + report);
        }
        return new long[] {low, high};
    }

    /** A set of longs other than 0, open addressing: the search asks it once per byte. */
    private static final class LongSet {
        private long[] slots = new long[1 << 10];
        private int size;

        void add(long value) {
            if (2 * (size + 1) > slots.length) {
                long[] old = slots;
                slots = new long[old.length * 2];
                size = 0;
                for (long v : old) {
                    if (v != 0) {
                        add(v);
                    }
                }
            }
            int at = slot(value);
            while (slots[at] != 0 && slots[at] != value) {
                at = (at + 1) & (slots.length - 1);
            }
            if (slots[at] == 0) {
                slots[at] = value;
                size++;
            }
        }

        boolean contains(long value) {
            int at = slot(value);
            while (slots[at] != 0) {
                if (slots[at] == value) {
                    return true;
                }
                at = (at + 1) & (slots.length - 1);
            }
            return false;
        }

        private int slot(long value) {
            long mixed = value * 0x9E3779B97F4A7C15L;
            return (int) (mixed >>> 40) & (slots.length - 1);
        }
    }
}
