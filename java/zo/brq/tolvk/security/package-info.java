/**
 * A payment terminal's security functions, and the back office's way to read
 * what the terminal encrypted.
 *
 * <h2>On the terminal</h2>
 *
 * <p>{@link zo.brq.tolvk.security.SecurityService} is the one class a
 * terminal application needs. Its methods are answered by the native library
 * tolvk, which the class loads from tolvk.jar when it is first used:
 * {@link zo.brq.tolvk.security.SecurityService#encrypt encrypt} RSA-encrypts
 * a decimal number under one of ten built-in public keys, and the other
 * methods give a lottery draw, the terminal's return code, account id and
 * password.
 *
 * <pre>{@code
 * if (!SecurityService.isAvailable()) {
 *     System.err.println("no security service: " + SecurityService.loadFailure());
 *     return;
 * }
 * SecurityService service = new SecurityService();
 * String ciphertext = service.encrypt("123456789");
 * }</pre>
 *
 * <p>Calls are safe from any number of threads. Failures arrive as
 * exceptions; a library that cannot be loaded is reported by
 * {@link zo.brq.tolvk.security.SecurityService#loadFailure()} and by every
 * constructor call, with what to do about it.
 *
 * <h2>In the back office</h2>
 *
 * <p>The receiving side is pure Java and needs no native library.
 * {@link zo.brq.tolvk.security.Ciphertext} takes a ciphertext apart into its
 * key id and number and decrypts it with a private key.
 * {@link zo.brq.tolvk.security.PrivateKeyFile} reads a private key from a
 * PKCS#8 PEM file, and {@link zo.brq.tolvk.security.KeyTable} holds the
 * public keys built into the jar's libraries, against which every private key
 * is checked. {@link zo.brq.tolvk.security.KeyRing} reads a folder of private keys once, checked
 * against that table, and decrypts the ciphertexts of those keys from any
 * number of threads: the class a back office uses for its traffic.
 *
 * <p>The encryption is plain RSA without padding: a decrypted message is
 * neither authenticated nor secret from anyone who can guess it, so the back
 * office checks every message by its own means.
 */
package zo.brq.tolvk.security;
