#include "fake_jni_env.h"

#include <cstdlib>

FakeJniEnv::FakeJniEnv() {
    table.GetStringUTFChars = &getStringUTFChars;
    table.ReleaseStringUTFChars = &releaseStringUTFChars;
    table.GetStringLength = &getStringLength;
    table.GetStringUTFLength = &getStringUTFLength;
    table.GetStringUTFRegion = &getStringUTFRegion;
    table.ExceptionCheck = &exceptionCheck;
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

void FakeJniEnv::failNextGetStringUTFRegion(const std::string& javaClass) {
    failGetStringUTFRegion = javaClass;
}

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

// The stand-in's strings hold their modified UTF-8 bytes, not UTF-16 units:
// a unit is counted for each byte that does not continue a sequence.
jsize JNICALL FakeJniEnv::getStringLength(JNIEnv* env, jstring string) {
    checked(env);
    jsize units = 0;
    // Read through a const reference: the copy-on-write string's non-const
    // iterators would give it a buffer of its own, an allocation.
    const std::string& text = reinterpret_cast<FakeObject*>(string)->text;
    for (unsigned char byte : text) {
        if ((byte & 0xc0) != 0x80) ++units;
    }
    return units;
}

jsize JNICALL FakeJniEnv::getStringUTFLength(JNIEnv* env, jstring string) {
    checked(env);
    return static_cast<jsize>(reinterpret_cast<FakeObject*>(string)->text.size());
}

// Copies the whole string's bytes and a terminating zero, as a JVM does for
// the region from 0 to the string's length; other regions are counted as
// overruns unless they are exactly that.
void JNICALL FakeJniEnv::getStringUTFRegion(JNIEnv* env, jstring string, jsize start, jsize length,
                                            char* buffer) {
    FakeJniEnv& fake = checked(env);
    if (!fake.failGetStringUTFRegion.empty()) {
        fake.pendingClass = fake.failGetStringUTFRegion;
        fake.failGetStringUTFRegion.clear();
        return;
    }
    if (start != 0 || length != getStringLength(env, string)) {
        ++fake.regionOverruns;
        return;
    }
    ++fake.utfRegionsCopied;
    const std::string& text = reinterpret_cast<FakeObject*>(string)->text;
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
}

jboolean JNICALL FakeJniEnv::exceptionCheck(JNIEnv* env) {
    return self(env).exceptionPending() ? JNI_TRUE : JNI_FALSE;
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
