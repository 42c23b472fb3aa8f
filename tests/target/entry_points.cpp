/*
 * Loads the library by its build-time path and binds the five native methods by their exported JNI
 * names. entryPoints keeps the result in a function-local static, so the first call loads and
 * binds and every later call returns the same table.
 */
#include "entry_points.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void* loadLibrary() {
    void* library = dlopen(TOLVK_LIBRARY, RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", TOLVK_LIBRARY, dlerror());
        // A library that cannot be loaded ends the whole test process instead of leaving every
        // entry null.
        std::abort();
    }
    return library;
}

template <typename Function>
Function nativeMethod(void* library, const char* method) {
    // For example, "encrypt" becomes Java_zo_brq_tolvk_security_SecurityService_encrypt.
    const std::string name = std::string("Java_zo_brq_tolvk_security_SecurityService_") + method;
    // dlsym gives null for a name the library does not export, so that entry stays null for the
    // tests to detect.
    return reinterpret_cast<Function>(dlsym(library, name.c_str()));
}

EntryPoints bind() {
    void* library = loadLibrary();
    EntryPoints entries;
    entries.encrypt = nativeMethod<EntryPoints::WithString>(library, "encrypt");
    entries.getLottery = nativeMethod<EntryPoints::WithoutArgument>(library, "getLottery");
    entries.getReturnCode = nativeMethod<EntryPoints::WithoutArgument>(library, "getReturnCode");
    entries.getAccountId = nativeMethod<EntryPoints::WithoutArgument>(library, "getAccountId");
    entries.getAccountPwd = nativeMethod<EntryPoints::WithoutArgument>(library, "getAccountPwd");
    return entries;
}

}  // namespace

const EntryPoints& entryPoints() {
    static const EntryPoints entries = bind();
    return entries;
}
