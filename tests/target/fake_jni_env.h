// A stand-in for the JVM's side of the native interface, enough to drive the
// library's exported entry points where no JVM runs (the armel target under
// emulation).  Only the functions the bridge uses are in the table (string
// in, string out, FindClass, ThrowNew and ExceptionCheck for its
// exceptions), and GetStringUTFChars, which a bridge reading its argument
// the JVM's way would call; every other slot is null, so a call the bridge
// is not expected to make crashes the test instead of passing silently.
#ifndef TOLVK_TESTS_FAKE_JNI_ENV_H
#define TOLVK_TESTS_FAKE_JNI_ENV_H

#include <jni.h>

#include <deque>
#include <string>

class FakeJniEnv : public JNIEnv {
public:
    FakeJniEnv();
    FakeJniEnv(const FakeJniEnv&) = delete;
    FakeJniEnv& operator=(const FakeJniEnv&) = delete;

    // A Java string argument; lives as long as this object.
    jstring javaString(const std::string& modifiedUtf8);
    // The text of a string that the bridge created or was given.
    static std::string text(jstring string);

    // The next GetStringUTFChars fails as a JVM out of memory does: null,
    // with an OutOfMemoryError pending.
    void failNextGetStringUTFChars();
    // The next GetStringUTFRegion raises `javaClass` instead of copying, as
    // a JVM does for a region outside the string.
    void failNextGetStringUTFRegion(const std::string& javaClass);

    bool exceptionPending() const { return !pendingClass.empty(); }
    std::string pendingClass;     // e.g. "java/lang/IllegalArgumentException"
    std::string pendingMessage;
    int throwCount = 0;

    int utfCharsHeld = 0;         // GetStringUTFChars not yet released
    int utfCharsTaken = 0;
    int mismatchedReleases = 0;   // released with a foreign string or pointer
    int utfRegionsCopied = 0;     // GetStringUTFRegion into the caller's buffer
    int regionOverruns = 0;       // regions asked beyond the string's end
    // Calls that the JNI rules forbid while an exception is pending (only
    // releasing resources is allowed then).
    int callsWithExceptionPending = 0;

private:
    struct FakeObject { std::string text; };

    jobject newObject(const std::string& text);
    static FakeJniEnv& self(JNIEnv* env) { return static_cast<FakeJniEnv&>(*env); }
    // The stand-in for a call that must not be made with an exception pending.
    static FakeJniEnv& checked(JNIEnv* env);

    static const char* JNICALL getStringUTFChars(JNIEnv*, jstring, jboolean*);
    static void JNICALL releaseStringUTFChars(JNIEnv*, jstring, const char*);
    static jsize JNICALL getStringLength(JNIEnv*, jstring);
    static jsize JNICALL getStringUTFLength(JNIEnv*, jstring);
    static void JNICALL getStringUTFRegion(JNIEnv*, jstring, jsize, jsize, char*);
    static jboolean JNICALL exceptionCheck(JNIEnv*);
    static jstring JNICALL newStringUTF(JNIEnv*, const char*);
    static jclass JNICALL findClass(JNIEnv*, const char*);
    static jint JNICALL throwNew(JNIEnv*, jclass, const char*);

    JNINativeInterface_ table{};
    std::deque<FakeObject> objects;   // stable addresses serve as references
    bool failGetStringUTFChars = false;
    std::string failGetStringUTFRegion;   // the class to raise; empty: copy
};

#endif
