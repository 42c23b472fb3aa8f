#include "fake_jni_env.h"

#include <cstdlib>

FakeJniEnv::FakeJniEnv() {
    table.GetStringUTFChars = &getStringUTFChars;
    table.ReleaseStringUTFChars = &releaseStringUTFChars;
    table.NewStringUTF = &newStringUTF;
    table.FindClass = &findClass;
    table.ThrowNew = &throwNew;
    functions = &table;
}

jobject FakeJniEnv::newObject(const std::string& text) {
    objects.push_back(FakeObject{text});
    return reinterpret_cast<jobject>(&objects.back());
}

jstring FakeJniEnv::javaString(const std::string& modifiedUtf8) {
    return static_cast<jstring>(newObject(modifiedUtf8));
}

std::string FakeJniEnv::text(jstring string) {
    return reinterpret_cast<FakeObject*>(string)->text;
}

void FakeJniEnv::failNextGetStringUTFChars() { failGetStringUTFChars = true; }

FakeJniEnv& FakeJniEnv::checked(JNIEnv* env) {
    FakeJniEnv& fake = self(env);
    if (fake.exceptionPending()) ++fake.callsWithExceptionPending;
    return fake;
}

const char* JNICALL FakeJniEnv::getStringUTFChars(JNIEnv* env, jstring string, jboolean* isCopy) {
    FakeJniEnv& fake = checked(env);
    if (fake.failGetStringUTFChars) {
        fake.failGetStringUTFChars = false;
        fake.pendingClass = "java/lang/OutOfMemoryError";
        return nullptr;
    }
    if (isCopy) *isCopy = JNI_TRUE;
    ++fake.utfCharsHeld;
    ++fake.utfCharsTaken;
    // A copy of its own, so a use after release shows up under the
    // sanitizers; taken with malloc so that an allocation fault a test
    // injects into operator new hits the bridge, not the stand-in JVM.
    const std::string& text = reinterpret_cast<FakeObject*>(string)->text;
    char* bytes = static_cast<char*>(std::malloc(text.size() + 1));
    text.copy(bytes, text.size());
    bytes[text.size()] = '\0';
    return bytes;
}

void JNICALL FakeJniEnv::releaseStringUTFChars(JNIEnv* env, jstring string, const char* bytes) {
    FakeJniEnv& fake = self(env);
    if (string == nullptr || bytes == nullptr ||
        reinterpret_cast<FakeObject*>(string)->text != bytes)
        ++fake.mismatchedReleases;
    --fake.utfCharsHeld;
    std::free(const_cast<char*>(bytes));
}

jstring JNICALL FakeJniEnv::newStringUTF(JNIEnv* env, const char* bytes) {
    return static_cast<jstring>(checked(env).newObject(bytes));
}

jclass JNICALL FakeJniEnv::findClass(JNIEnv* env, const char* name) {
    return static_cast<jclass>(checked(env).newObject(name));
}

jint JNICALL FakeJniEnv::throwNew(JNIEnv* env, jclass javaClass, const char* message) {
    FakeJniEnv& fake = checked(env);
    fake.pendingClass = reinterpret_cast<FakeObject*>(javaClass)->text;
    fake.pendingMessage = message ? message : "";
    ++fake.throwCount;
    return 0;
}
