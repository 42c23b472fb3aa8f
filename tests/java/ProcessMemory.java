package zo.brq.tolvk.security;

import java.io.ByteArrayOutputStream;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.lang.management.ManagementFactory;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.management.ObjectName;

/**
 * Searches this JVM's own writable memory outside the Java heap (the C heap, thread stacks,
 * the libraries' data) for runs of 64-bit little-endian words at addresses that are multiples
 * of 8, through /proc/self/maps and /proc/self/mem.  It works word by word, on arrays of
 * longs, so that an interpreting JVM (the armel Zero VM under emulation) gets through the
 * memory of a JVM in minutes.
 *
 * <p>The patterns live in the Java heap, which is not searched, and the search keeps no native
 * buffer of its own beyond the copies the reads make of memory it has already searched, so it
 * cannot find its own patterns.
 *
 * <p>Under qemu-arm, /proc/self/mem shows the emulator's own memory at the guest's addresses,
 * not the guest's; there the memory is read directly (-Dtolvk.test.read_memory=directly), the
 * mappings still coming from /proc/self/maps, which the emulator shows as the guest sees them.
 */
final class ProcessMemory {
    /** A run of words to look for, and what it is, for the report. */
    record Needle(long[] words, String what) {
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

    /** Longest needle, in words, that the search finds across the boundary of two reads. */
    private static final int LONGEST = 8;
    private static final int READ_WORDS = 1 << 17;

    /**
     * Copies `count` words of this process's memory into a Java array.  A page that cannot be
     * read reads as zeros, which no needle starts with, and is listed in unreadablePages().
     */
    private interface Reader extends AutoCloseable {
        void read(long address, long[] into, int offset, int count) throws Exception;

        List<Long> unreadablePages();

        @Override
        void close() throws IOException;
    }

    private final Map<Long, List<Needle>> byFirstWord = new HashMap<>();
    private final LongSet firstWords = new LongSet();

    /** Needles of 1 to LONGEST words; the first word of each must not be zero. */
    ProcessMemory(List<Needle> needles) {
        for (Needle needle : needles) {
            if (needle.words().length < 1 || needle.words().length > LONGEST) {
                throw new IllegalArgumentException("needle of " + needle.words().length + " words: " + needle.what());
            }
            long first = needle.words()[0];
            if (first == 0) {
                throw new IllegalArgumentException("needle starting with a zero word: " + needle.what());
            }
            byFirstWord.computeIfAbsent(first, k -> new ArrayList<>()).add(needle);
            firstWords.add(first);
        }
    }

    /** Every place outside the Java heap where a needle is found, in address order. */
    List<Hit> search() throws Exception {
        long[] heap = javaHeap();
        List<Mapping> mappings = writableMappings();
        TreeMap<Long, Hit> hits = new TreeMap<>();
        long[] buffer = new long[READ_WORDS + LONGEST];
        try (Reader memory = "directly".equals(System.getProperty("tolvk.test.read_memory"))
                ? directReader() : procReader()) {
            for (Mapping mapping : mappings) {
                for (long[] part : outside(mapping, heap)) {
                    searchPart(memory, part[0], part[1], mapping.name(), buffer, hits);
                }
            }
            searchAgain(memory, new ArrayList<>(memory.unreadablePages()), hits);
        }
        return new ArrayList<>(hits.values());
    }

    /**
     * The JVM's own threads map and unmap memory while the search runs (a compiler thread
     * that ends takes its stack with it), so a page listed in /proc/self/maps may be gone by
     * the time it is read.  A page that is no longer mapped holds nothing of anyone; a page
     * still mapped is read again.  One that still cannot be read fails the search, which must
     * not pass on memory it never saw, unless it maps a file (past the file's end, say): the
     * library's memory is the C heap and the stacks, never a file's.
     */
    private void searchAgain(Reader memory, List<Long> pages, TreeMap<Long, Hit> hits) throws Exception {
        if (pages.isEmpty()) {
            return;
        }
        List<Mapping> now = writableMappings();
        long[] buffer = new long[PAGE / 8];
        for (long page : pages) {
            Mapping mapping = mappingOf(now, page);
            if (mapping == null || mapping.name().startsWith("/")) {
                continue;
            }
            memory.unreadablePages().clear();
            searchPart(memory, page, page + PAGE, mapping.name(), buffer, hits);
            if (!memory.unreadablePages().isEmpty()) {
                throw new IOException(String.format("cannot read the page at 0x%x of %s, still mapped",
                        page, mapping.name()));
            }
        }
    }

    private static Mapping mappingOf(List<Mapping> mappings, long address) {
        for (Mapping mapping : mappings) {
            if (Long.compareUnsigned(mapping.start(), address) <= 0 && Long.compareUnsigned(address, mapping.end()) < 0) {
                return mapping;
            }
        }
        return null;
    }

    /** Mappings start and end at page boundaries, so every read is whole words. */
    private void searchPart(Reader memory, long start, long end, String name, long[] buffer,
            TreeMap<Long, Hit> hits) throws Exception {
        int kept = 0;  // words carried over from the previous read, at the buffer's start
        for (long at = start; at < end; ) {
            int count = (int) Math.min(READ_WORDS, (end - at) / 8);
            memory.read(at, buffer, kept, count);
            int filled = kept + count;
            long base = at - 8L * kept;
            for (int i = 0; i < filled; i++) {
                long first = buffer[i];
                if (first != 0 && firstWords.contains(first)) {
                    for (Needle needle : byFirstWord.get(first)) {
                        if (matches(buffer, i, filled, needle.words())) {
                            hits.putIfAbsent(base + 8L * i, new Hit(base + 8L * i, name, needle.what()));
                        }
                    }
                }
            }
            kept = Math.min(LONGEST, filled);
            System.arraycopy(buffer, filled - kept, buffer, 0, kept);
            at += 8L * count;
        }
    }

    private static boolean matches(long[] buffer, int at, int filled, long[] needle) {
        if (at + needle.length > filled) {
            return false;
        }
        for (int k = 1; k < needle.length; k++) {
            if (buffer[at + k] != needle[k]) {
                return false;
            }
        }
        return true;
    }

    /**
     * Reads of at most 8 KiB: the JDK copies those through a buffer on the stack, larger ones
     * through one it allocates, which could take the place of memory the call left.
     */
    private static final int SMALL_READ = 8192;

    /** The unit of a retried read: a page on every Linux, or a part of one. */
    private static final int PAGE = 4096;

    private static Reader procReader() throws IOException {
        RandomAccessFile file = new RandomAccessFile("/proc/self/mem", "r");
        return new Reader() {
            private final byte[] piece = new byte[SMALL_READ];
            private final List<Long> unreadable = new ArrayList<>();

            @Override
            public void read(long address, long[] into, int offset, int count) throws IOException {
                for (int done = 0; done < count; done += SMALL_READ / 8) {
                    int words = Math.min(SMALL_READ / 8, count - done);
                    long at = address + 8L * done;
                    if (!readFully(at, 8 * words)) {
                        readPageByPage(at, 8 * words);
                    }
                    ByteBuffer.wrap(piece, 0, 8 * words).order(ByteOrder.LITTLE_ENDIAN).asLongBuffer()
                            .get(into, offset + done, words);
                }
            }

            /** The kernel answers a read of memory that is gone with EIO. */
            private boolean readFully(long at, int bytes) throws IOException {
                try {
                    file.seek(at);
                    file.readFully(piece, 0, bytes);
                    return true;
                } catch (IOException gone) {
                    return false;
                }
            }

            private void readPageByPage(long at, int bytes) throws IOException {
                for (int page = 0; page < bytes; page += PAGE) {
                    int length = Math.min(PAGE, bytes - page);
                    try {
                        file.seek(at + page);
                        file.readFully(piece, page, length);
                    } catch (IOException gone) {
                        Arrays.fill(piece, page, page + length, (byte) 0);
                        unreadable.add(at + page);
                    }
                }
            }

            @Override
            public List<Long> unreadablePages() {
                return unreadable;
            }

            @Override
            public void close() throws IOException {
                file.close();
            }
        };
    }

    /** sun.misc.Unsafe's copyMemory, found by reflection (javac warns on any direct use). */
    private static Reader directReader() throws Exception {
        Class<?> unsafeClass = Class.forName("sun.misc.Unsafe");
        Field instance = unsafeClass.getDeclaredField("theUnsafe");
        instance.setAccessible(true);
        Object unsafe = instance.get(null);
        long arrayBase = ((Number) unsafeClass.getMethod("arrayBaseOffset", Class.class).invoke(unsafe, long[].class))
                .longValue();
        Method copy = unsafeClass.getMethod("copyMemory", Object.class, long.class, Object.class, long.class, long.class);
        return new Reader() {
            @Override
            public void read(long address, long[] into, int offset, int count) throws Exception {
                copy.invoke(unsafe, null, address, into, arrayBase + 8L * offset, 8L * count);
            }

            @Override
            public List<Long> unreadablePages() {
                return List.of();
            }

            @Override
            public void close() {
            }
        };
    }

    /** Readable and writable mappings, the only ones a program can have left data in. */
    private static List<Mapping> writableMappings() throws IOException {
        List<Mapping> mappings = new ArrayList<>();
        ByteArrayOutputStream text = new ByteArrayOutputStream();
        try (FileInputStream maps = new FileInputStream("/proc/self/maps")) {
            byte[] piece = new byte[SMALL_READ];
            for (int got; (got = maps.read(piece)) > 0; ) {
                text.write(piece, 0, got);
            }
        }
        for (String line : text.toString(StandardCharsets.UTF_8).split("\n")) {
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
    static synchronized long[] javaHeap() throws Exception {
        if (javaHeap == null) {
            javaHeap = askForTheJavaHeap();
        }
        return javaHeap.clone();
    }

    private static long[] javaHeap;

    private static long[] askForTheJavaHeap() throws Exception {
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
