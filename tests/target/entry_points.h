// The library's five native methods, bound the way a JVM binds them: the
// library is loaded by path and each function looked up by its exported JNI
// name.  A name exported mangled, or not at all, shows up here.
#ifndef TOLVK_TESTS_ENTRY_POINTS_H
#define TOLVK_TESTS_ENTRY_POINTS_H

#include <jni.h>

struct EntryPoints {
    using WithString = jstring(JNICALL*)(JNIEnv*, jobject, jstring);
    using WithoutArgument = jstring(JNICALL*)(JNIEnv*, jobject);

    WithString encrypt;
    WithoutArgument getLottery;
    WithoutArgument getReturnCode;
    WithoutArgument getAccountId;
    WithoutArgument getAccountPwd;
};

// Loads the library on first use; a function it does not export is null.
const EntryPoints& entryPoints();

#endif
