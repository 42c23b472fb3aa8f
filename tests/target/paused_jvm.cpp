#include "paused_jvm.h"

#include "heap_failures.h"

namespace {

// Set by each withHeapFailuresPaused call and read by all forwarders, so the latest call decides
// where every wrapped table forwards.
const JNINativeInterface_* jvmFunctions = nullptr;

const char* JNICALL getChars(JNIEnv* env, jstring string, jboolean* isCopy) {
    heap_failures::Pause pause;
    return jvmFunctions->GetStringUTFChars(env, string, isCopy);
}
void JNICALL releaseChars(JNIEnv* env, jstring string, const char* bytes) {
    heap_failures::Pause pause;
    jvmFunctions->ReleaseStringUTFChars(env, string, bytes);
}
jstring JNICALL newString(JNIEnv* env, const char* text) {
    heap_failures::Pause pause;
    return jvmFunctions->NewStringUTF(env, text);
}
jclass JNICALL findClass(JNIEnv* env, const char* name) {
    heap_failures::Pause pause;
    return jvmFunctions->FindClass(env, name);
}
jint JNICALL throwNew(JNIEnv* env, jclass type, const char* message) {
    heap_failures::Pause pause;
    return jvmFunctions->ThrowNew(env, type, message);
}

}  // namespace

// Returned by value; the env must point at a copy that stays alive while calls use it.
JNINativeInterface_ withHeapFailuresPaused(const JNINativeInterface_* jvm) {
    jvmFunctions = jvm;
    JNINativeInterface_ paused = *jvm;
    paused.GetStringUTFChars = &getChars;
    paused.ReleaseStringUTFChars = &releaseChars;
    paused.NewStringUTF = &newString;
    paused.FindClass = &findClass;
    paused.ThrowNew = &throwNew;
    return paused;
}
