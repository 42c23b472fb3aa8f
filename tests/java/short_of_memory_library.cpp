// A stand-in for libtolvk.so whose start-up runs short of memory a given
// number of times, then loads: the refusal is the real library's own (a
// pending UnsatisfiedLinkError from JNI_OnLoad).  The JVM unloads a refused
// library, so the count of refusals left lives in a file, named by
// TOLVK_TEST_REFUSALS, holding one digit.
#include <jni.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Takes one refusal from the file; false when none is left.
bool takeRefusal() {
    const char* path = std::getenv("TOLVK_TEST_REFUSALS");
    if (path == nullptr) return false;
    int left = 0;
    if (FILE* in = std::fopen(path, "r")) {
        if (std::fscanf(in, "%d", &left) != 1) left = 0;
        std::fclose(in);
    }
    if (left <= 0) return false;
    if (FILE* out = std::fopen(path, "w")) {
        std::fprintf(out, "%d\n", left - 1);
        std::fclose(out);
    }
    return true;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    if (!takeRefusal()) return JNI_VERSION_1_6;
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) {
        jclass error = env->FindClass("java/lang/UnsatisfiedLinkError");
        if (error != nullptr) {
            env->ThrowNew(error, "libtolvk: native memory ran out while the library was loading");
        }
    }
    return JNI_ERR;
}

extern "C" JNIEXPORT jstring JNICALL Java_zo_brq_tolvk_security_SecurityService_getAccountId(JNIEnv* env, jobject) {
    return env->NewStringUTF("stand-in");
}
