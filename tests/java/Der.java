package zo.brq.tolvk.security;

import java.io.ByteArrayOutputStream;
import java.math.BigInteger;
import java.security.interfaces.RSAPrivateCrtKey;
import java.util.stream.Stream;

/** Writes the DER of PKCS#8 RSA keys with chosen numbers, for keys no generator makes. */
final class Der {
    static final int INTEGER = 0x02;
    static final int OCTET_STRING = 0x04;
    static final int SEQUENCE = 0x30;
    private static final byte[] RSA_ALGORITHM = {0x30, 0x0d, 0x06, 0x09, 0x2a, (byte) 0x86, 0x48, (byte) 0x86,
        (byte) 0xf7, 0x0d, 1, 1, 1, 0x05, 0x00};

    private Der() {
    }

    static byte[] element(int tag, byte[]... contents) {
        ByteArrayOutputStream body = new ByteArrayOutputStream();
        for (byte[] part : contents) {
            body.writeBytes(part);
        }
        int length = body.size();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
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
        out.writeBytes(body.toByteArray());
        return out.toByteArray();
    }

    /** An RSAPrivateKey of version 0: modulus, public and private exponent, p, q, their exponents, q^-1 mod p. */
    static byte[] rsaKey(BigInteger... numbers) {
        return element(SEQUENCE, Stream.concat(Stream.of(BigInteger.ZERO), Stream.of(numbers))
                .map(n -> element(INTEGER, n.toByteArray())).toArray(byte[][]::new));
    }

    /** The key's own first three numbers with {@code crt} (p, q, their exponents, q^-1 mod p). */
    static byte[] rsaKey(RSAPrivateCrtKey key, BigInteger[] crt) {
        return rsaKey(key.getModulus(), key.getPublicExponent(), key.getPrivateExponent(),
                crt[0], crt[1], crt[2], crt[3], crt[4]);
    }

    /** A PrivateKeyInfo of version 0 holding {@code rsaKey}, with {@code after} following it inside. */
    static byte[] pkcs8(byte[] rsaKey, byte[] after) {
        return element(SEQUENCE, element(INTEGER, new byte[] {0}), RSA_ALGORITHM, element(OCTET_STRING, rsaKey), after);
    }
}
