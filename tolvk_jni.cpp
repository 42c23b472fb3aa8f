#include "tolvk_jni.h"

#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "SecurityService.h"
#include "SystemClock.h"
#include "Wipe.h"
#include "bigint_internal.h"

namespace {

// Running out of memory while the library loads must not end the JVM, as
// an exception out of a static initialiser would: the service stays unmade
// and JNI_OnLoad tries once more, then refuses the load.
SecurityService* newService() {
    try {
        return new SecurityService;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

SecurityService* secService = newService();

namespace {

// The service and the engine keep process-wide state without protection,
// and the JVM may call from any thread: every call runs under this lock
// until its Java string exists.
std::mutex serviceLock;

void throwJava(JNIEnv* env, const char* className, const char* message) {
    jclass type = env->FindClass(className);
    if (type != nullptr) {
        env->ThrowNew(type, message);
    }
}

// The engine's texts end with a line end, which a Java message does not
// carry.  Copied into a fixed buffer, so that a handler reporting a failure
// allocates nothing and cannot fail itself; a text too long for it is cut.
class MessageText {
public:
    explicit MessageText(const char* text) {
        size_t length = 0;
        while (length + 1 < sizeof buffer && text[length] != '\0') {
            buffer[length] = text[length];
            ++length;
        }
        while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) --length;
        buffer[length] = '\0';
    }
    const char* c_str() const { return buffer; }

private:
    char buffer[512];
};

// Runs one service call and turns its text into a Java string.  No C++
// exception may unwind into the JVM: each becomes a pending Java exception
// and the entry point returns null.  The handlers themselves allocate
// nothing (fixed texts, or the exception's own text as it stands), so none
// of them can throw.
template <typename ServiceCall>
jstring answer(JNIEnv* env, ServiceCall call) {
    try {
        std::lock_guard<std::mutex> hold(serviceLock);
        return env->NewStringUTF(call());
    } catch (const std::out_of_range&) {
        throwJava(env, "java/lang/IllegalArgumentException",
                  "ciphertext shorter than 60 digits: the message reads as 0 or 1 "
                  "modulo the key (empty, no leading digits, 0 or 1)");
    } catch (const system_clock::DateUnavailable& e) {
        // Not the caller's doing, and no date is better than a made-up one.
        throwJava(env, "java/lang/IllegalStateException", e.what());
    } catch (const std::runtime_error& e) {
        throwJava(env, "java/lang/ArithmeticException", MessageText(e.what()).c_str());
    } catch (const std::bad_alloc&) {
        throwJava(env, "java/lang/OutOfMemoryError", "native memory exhausted");
    } catch (const std::exception& e) {
        throwJava(env, "java/lang/RuntimeException", e.what());
    } catch (...) {
        throwJava(env, "java/lang/RuntimeException", "unknown native failure");
    }
    return nullptr;
}

}  // namespace

JNIEXPORT jstring JNICALL Java_zo_brq_tolvk_security_SecurityService_encrypt(
    JNIEnv* env, jobject, jstring message) {
    if (message == nullptr) {
        throwJava(env, "java/lang/NullPointerException", "message is null");
        return nullptr;
    }
    // The message's bytes go straight into the library's own buffer, which
    // the service wipes after use: GetStringUTFChars would leave a copy in
    // the JVM's native memory that nobody wipes.  Whatever stays here (a
    // failure before the service took the text) is wiped on the way out.
    std::string text;
    const wipe_text_on_exit wipe(text);
    try {
        text.assign(static_cast<size_t>(env->GetStringUTFLength(message)), '\0');
    } catch (...) {
        throwJava(env, "java/lang/OutOfMemoryError", "native memory exhausted");
        return nullptr;
    }
    if (!text.empty()) {
        env->GetStringUTFRegion(message, 0, env->GetStringLength(message), &text[0]);
        if (env->ExceptionCheck()) return nullptr;
    }
    return answer(env, [&] { return secService->encryptData(std::move(text)); });
}

JNIEXPORT jstring JNICALL Java_zo_brq_tolvk_security_SecurityService_getLottery(
    JNIEnv* env, jobject) {
    return answer(env, [] { return secService->getLottery(); });
}

JNIEXPORT jstring JNICALL Java_zo_brq_tolvk_security_SecurityService_getReturnCode(
    JNIEnv* env, jobject) {
    return answer(env, [] { return secService->getReturnCode(); });
}

JNIEXPORT jstring JNICALL Java_zo_brq_tolvk_security_SecurityService_getAccountId(
    JNIEnv* env, jobject) {
    return answer(env, [] { return secService->getAccountId(); });
}

JNIEXPORT jstring JNICALL Java_zo_brq_tolvk_security_SecurityService_getAccountPwd(
    JNIEnv* env, jobject) {
    return answer(env, [] { return secService->getAccountPwd(); });
}

// Accepts the load only with the engine started and the service made; the
// static initialisers leave either undone when memory ran out.  A refusal is
// a pending UnsatisfiedLinkError that says so: the JVM rethrows it from
// System.load and unloads the library, and a later load starts afresh.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    if (bi_start_if_needed()) {
        if (secService == nullptr) secService = newService();
        if (secService != nullptr) return JNI_VERSION_1_6;
    }
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) {
        throwJava(env, "java/lang/UnsatisfiedLinkError",
                  "libtolvk: native memory ran out while the library was loading");
    }
    return JNI_ERR;
}
