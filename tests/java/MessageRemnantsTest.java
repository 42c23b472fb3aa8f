package zo.brq.tolvk.security;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.math.BigInteger;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * After encrypt returns, nothing of the message is left in the process's memory outside the
 * Java heap: not its text, and not its value or any number computed from it as the engine
 * stores numbers (31-bit components in 64-bit little-endian words, 8-byte aligned, on every
 * target), whether the call
 * encrypted or refused the message. The caller's String lives in the Java heap, which no one
 * can wipe and the search leaves out.
 *
 * <p>Every message is made while the test runs, never a literal: a literal's text would sit in
 * the class's constant pool in the JVM's native memory.
 */
class MessageRemnantsTest {
    private final SecurityService service = new SecurityService();

    /** Digits from a seeded generator, with a nonzero first digit. */
    private static String digits(long seed, int count) {
        Random random = new Random(seed);
        StringBuilder text = new StringBuilder();
        text.append((char) ('1' + random.nextInt(9)));
        for (int i = 1; i < count; i++) {
            text.append((char) ('0' + random.nextInt(10)));
        }
        return text.toString();
    }

    /** Asked before any call, so that nothing the JVM does for the answer lands between a call and its search. */
    @BeforeAll
    static void findTheJavaHeap() throws Exception {
        ProcessMemory.javaHeap();
    }

    @Test
    void aMessageOfTheModulusSizeLeavesNothing() throws Exception {
        encryptAndSearch(digits(0x5eed0001L, 300));
    }

    @Test
    void aLongMessageLeavesNothing() throws Exception {
        encryptAndSearch(digits(0x5eed0002L, 1000));
    }

    private void encryptAndSearch(String message) throws Exception {
        ProcessMemory memory = searchFor(message);
        String ciphertext = service.encrypt(message);
        List<ProcessMemory.Hit> hits = memory.search();
        Keys.check(message, ciphertext);
        assertNothingFound(hits);
    }

    /** A multiple of every modulus of the table reads as 0 under any key, so the library refuses it. */
    @Test
    void aRefusedMessageLeavesNothing() throws Exception {
        BigInteger product = BigInteger.valueOf(7 + new Random(0x5eed0003L).nextInt(1000));
        for (Keys.Pair key : Keys.all().values()) {
            product = product.multiply(key.modulus());
        }
        String message = product.toString();
        ProcessMemory memory = searchFor(message);
        assertThrows(IllegalArgumentException.class, () -> service.encrypt(message));
        assertNothingFound(memory.search());
    }

    /**
     * What to look for, made before the call (the key is the second's, so every key's
     * numbers): whatever the test computes after the call may reuse memory the call left.
     */
    private static ProcessMemory searchFor(String message) throws Exception {
        List<ProcessMemory.Needle> needles = new ArrayList<>(textPieces(message));
        BigInteger whole = new BigInteger(message);
        for (Keys.Pair key : Keys.all().values()) {
            for (BigInteger value : numbersOfTheCall(message, whole, key.modulus())) {
                needles.addAll(componentRuns(value));
            }
        }
        return new ProcessMemory(needles);
    }

    private static void assertNothingFound(List<ProcessMemory.Hit> hits) {
        assertEquals(List.of(), hits, hits.size() + " pieces of the message found outside the Java heap");
    }

    /**
     * The message's text in pieces of 16 characters, one starting at every character: the
     * search looks at every 8th address, so any 23 consecutive characters left anywhere hold one
     * of them there.
     */
    private static List<ProcessMemory.Needle> textPieces(String message) {
        ByteBuffer text = ByteBuffer.wrap(message.getBytes(StandardCharsets.US_ASCII)).order(ByteOrder.LITTLE_ENDIAN);
        List<ProcessMemory.Needle> pieces = new ArrayList<>();
        for (int at = 0; at + 16 <= text.limit(); at++) {
            long[] piece = {text.getLong(at), text.getLong(at + 8)};
            pieces.add(new ProcessMemory.Needle(piece, "characters " + at + " to " + (at + 15) + " of the message"));
        }
        return pieces;
    }

    /**
     * The numbers an encryption under modulus n computes from the message: the message read
     * nine digits at a time when it is longer than n (each partial value before and after its
     * reduction), the message's value, each square M^(2^k) mod n with the product it is reduced
     * from, and the last product M * M^(2^16) with the result.
     */
    private static List<BigInteger> numbersOfTheCall(String message, BigInteger whole, BigInteger n) {
        List<BigInteger> numbers = new ArrayList<>();
        numbers.add(whole);
        BigInteger m = whole;
        if (message.length() > n.toString().length()) {
            BigInteger value = BigInteger.ZERO;
            int blockLength = message.length() % 9 == 0 ? 9 : message.length() % 9;
            for (int at = 0; at < message.length(); at += blockLength, blockLength = 9) {
                value = value.multiply(BigInteger.TEN.pow(blockLength))
                        .add(new BigInteger(message.substring(at, at + blockLength)));
                numbers.add(value);
                if (value.compareTo(n) >= 0) {
                    value = value.mod(n);
                    numbers.add(value);
                }
            }
            m = value;
        }
        numbers.add(m);
        BigInteger square = m;
        for (int k = 1; k <= 16; k++) {
            BigInteger product = square.multiply(square);
            square = product.mod(n);
            numbers.add(product);
            numbers.add(square);
        }
        BigInteger last = m.mod(n).multiply(square);
        numbers.add(last);
        numbers.add(last.mod(n));
        return numbers;
    }

    /** Every three consecutive components of the number, as the engine lays them out. */
    private static List<ProcessMemory.Needle> componentRuns(BigInteger value) {
        long[] components = components(value.abs());
        List<ProcessMemory.Needle> runs = new ArrayList<>();
        for (int c = 0; c + 3 <= components.length; c++) {
            if (components[c] == 0) {
                continue;  // the search keys on a nonzero first word; the run from c + 1 stands for it
            }
            long[] run = {components[c], components[c + 1], components[c + 2]};
            runs.add(new ProcessMemory.Needle(run, "components " + c + " to " + (c + 2) + " of a "
                    + value.bitLength() + "-bit number of the call"));
        }
        return runs;
    }

    /** The 31-bit components of a non-negative number, least significant first. */
    private static long[] components(BigInteger value) {
        byte[] bigEndian = value.toByteArray();
        long[] components = new long[(value.bitLength() + 30) / 31];
        long pending = 0;  // bits read from the bottom and not yet handed out
        int pendingBits = 0;
        int c = 0;
        for (int b = bigEndian.length - 1; b >= 0 && c < components.length; b--) {
            pending |= (bigEndian[b] & 0xffL) << pendingBits;
            pendingBits += 8;
            if (pendingBits >= 31) {
                components[c++] = pending & 0x7fffffffL;
                pending >>>= 31;
                pendingBits -= 31;
            }
        }
        if (c < components.length) {
            components[c] = pending;
        }
        return components;
    }
}
