#ifndef _Included_zo_brq_tolvk_security_SecurityService
#define _Included_zo_brq_tolvk_security_SecurityService

#include <jni.h>

class SecurityService;

// The one service object of the process, made while the library loads;
// exported, like the JNI functions (the rest of the library is built hidden).
#pragma GCC visibility push(default)
extern SecurityService* secService;
#pragma GCC visibility pop

#ifdef __cplusplus
extern "C" {
#endif

JNIEXPORT jstring JNICALL Java_zo_brq_tolvk_security_SecurityService_encrypt(
    JNIEnv* env, jobject myobject, jstring message);
JNIEXPORT jstring JNICALL Java_zo_brq_tolvk_security_SecurityService_getLottery(
    JNIEnv* env, jobject myobject);
JNIEXPORT jstring JNICALL Java_zo_brq_tolvk_security_SecurityService_getReturnCode(
    JNIEnv* env, jobject myobject);
JNIEXPORT jstring JNICALL Java_zo_brq_tolvk_security_SecurityService_getAccountId(
    JNIEnv* env, jobject myobject);
JNIEXPORT jstring JNICALL Java_zo_brq_tolvk_security_SecurityService_getAccountPwd(
    JNIEnv* env, jobject myobject);

#ifdef __cplusplus
}
#endif

#endif
