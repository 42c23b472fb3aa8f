// The stand-in JVM's functions with the failing heap paused: the JVM's
// memory is not the library's, and the tests' own bookkeeping must not
// fail.  For the out-of-memory tests, which fail the library's allocations.
#ifndef TOLVK_TESTS_PAUSED_JVM_H
#define TOLVK_TESTS_PAUSED_JVM_H

#include <jni.h>

// A copy of `jvm` whose string, class and exception functions run with
// heap_failures paused; they call through to `jvm`, which must outlive it.
JNINativeInterface_ withHeapFailuresPaused(const JNINativeInterface_* jvm);

#endif
