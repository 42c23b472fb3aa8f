// Native memory running out while the library loads, as a JVM loads it:
// dlopen, which runs the static initialisers (the engine's constants, the
// service object), then JNI_OnLoad.  Each allocation of the load fails in
// turn, alone or with every later one, in a child process.  The load must
// either succeed or be refused with an UnsatisfiedLinkError that says memory
// ran out (dlopen failing on its own is reported by the JVM with dlopen's
// text); the process must live on, and a later load in it, with memory
// back, must give a library that encrypts.  When only the service object
// could not be made, JNI_OnLoad makes it and the first load succeeds.
#include "SecurityService.h"
#include "fake_jni_env.h"
#include "heap_failures.h"
#include "paused_jvm.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

namespace {

const jobject serviceObject = nullptr;

// The size of the one operator new to fail, once; 0 for none.
std::size_t failingObjectSize = 0;

}  // namespace

// Replaces the C++ runtime's, for the library too: it can fail the
// allocation of one object by its size.
void* operator new(std::size_t size) {
    if (failingObjectSize != 0 && size == failingObjectSize) {
        failingObjectSize = 0;
        throw std::bad_alloc();
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

using OnLoad = jint(JNICALL*)(JavaVM*, void*);
using Encrypt = jstring(JNICALL*)(JNIEnv*, jobject, jstring);

// The JVM side of the load.
FakeJniEnv* currentEnv = nullptr;

jint JNICALL getEnv(JavaVM*, void** env, jint) {
    *env = currentEnv;
    return JNI_OK;
}

enum Verdict { refused = 0, loaded = 1, wrong = 2 };

// Loads the library as the JVM does; returns the handle once JNI_OnLoad has
// accepted the load, else null with the refusal checked.
void* load(FakeJniEnv& env, Verdict& verdict) {
    JNIInvokeInterface_ invoke{};
    invoke.GetEnv = &getEnv;
    JavaVM vm;
    vm.functions = &invoke;
    currentEnv = &env;

    void* library = dlopen(TOLVK_LIBRARY, RTLD_NOW);
    if (library == nullptr) {
        heap_failures::Pause pause;
        const char* why = dlerror();
        fprintf(stderr, "dlopen refused: %s\n", why != nullptr ? why : "(no text)");
        verdict = why != nullptr ? refused : wrong;
        return nullptr;
    }
    const OnLoad onLoad = reinterpret_cast<OnLoad>(dlsym(library, "JNI_OnLoad"));
    if (onLoad == nullptr) {
        verdict = wrong;
        return nullptr;
    }
    const jint version = onLoad(&vm, nullptr);
    heap_failures::Pause pause;
    if (version == JNI_VERSION_1_6 && !env.exceptionPending()) {
        verdict = loaded;
        return library;
    }
    const bool saysMemory = env.pendingMessage.find("memory") != std::string::npos;
    if (version != JNI_ERR || env.pendingClass != "java/lang/UnsatisfiedLinkError" || !saysMemory) {
        fprintf(stderr, "JNI_OnLoad gave 0x%x with \"%s: %s\"\n", static_cast<unsigned>(version),
                env.pendingClass.c_str(), env.pendingMessage.c_str());
        verdict = wrong;
        return nullptr;
    }
    dlclose(library);  // as the JVM does with a refused library
    verdict = refused;
    return nullptr;
}

bool encrypts(void* library) {
    const Encrypt encrypt =
        reinterpret_cast<Encrypt>(dlsym(library, "Java_zo_brq_tolvk_security_SecurityService_encrypt"));
    FakeJniEnv env;
    const jstring result = encrypt(&env, serviceObject, env.javaString("31415926535897932384626433832795"));
    return result != nullptr && FakeJniEnv::text(result).size() >= 68 && !env.exceptionPending();
}

// In a child: a load with allocations failing at the k-th, then, if it was
// refused, a second load with memory back; either library must encrypt.
int attempt(heap_failures::Mode mode, long k) {
    FakeJniEnv env;
    const JNINativeInterface_ paused = withHeapFailuresPaused(env.functions);
    env.functions = &paused;

    Verdict verdict = wrong;
    heap_failures::arm(mode, k);
    void* library = load(env, verdict);
    heap_failures::disarm();
    if (verdict == wrong) return 3;
    if (library == nullptr) {
        FakeJniEnv again;
        again.functions = env.functions;
        library = load(again, verdict);
        if (library == nullptr) {
            fprintf(stderr, "the load after a refused one failed too\n");
            return 3;
        }
    }
    if (!encrypts(library)) {
        fprintf(stderr, "the loaded library does not encrypt\n");
        return 3;
    }
    return heap_failures::failed() ? 1 : 2;
}

int inChild(const std::function<int()>& attempt) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(attempt());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void failEveryAllocationOfTheLoad(heap_failures::Mode mode) {
    long k = 1;
    for (; k < 10000; ++k) {
        const int verdict = inChild([=] { return attempt(mode, k); });
        ASSERT_NE(verdict, -1) << "the process ended with allocation " << k << " failing";
        ASSERT_NE(verdict, 3) << "allocation " << k << " failing";
        if (verdict == 2) break;  // the load no longer reaches its k-th allocation
    }
    EXPECT_GT(k, 1) << "the load allocated nothing";
    printf("%ld allocation points of the load checked\n", k - 1);
}

TEST(LoadOutOfMemory, EachAllocationOfTheLoadFailsAlone) {
    failEveryAllocationOfTheLoad(heap_failures::Mode::only);
}

TEST(LoadOutOfMemory, EveryAllocationFailsFromEachPointOfTheLoad) {
    failEveryAllocationOfTheLoad(heap_failures::Mode::from);
}

// The load's static initialisers allocate nothing else of the service
// object's size through operator new (the engine's records come from
// malloc), so the first such allocation is the service object's.
int loadWithTheServiceObjectFailing() {
    FakeJniEnv env;
    Verdict verdict = wrong;
    failingObjectSize = sizeof(SecurityService);
    void* library = load(env, verdict);
    const bool failed = failingObjectSize == 0;
    failingObjectSize = 0;
    if (!failed) {
        fprintf(stderr, "the service object was not allocated while loading\n");
        return 3;
    }
    if (library == nullptr) {
        fprintf(stderr, "the load was refused with only the service object missing\n");
        return 3;
    }
    return encrypts(library) ? 0 : 3;
}

TEST(LoadOutOfMemory, OnlyTheServiceObjectFailingLoadsAtTheFirstTry) {
    EXPECT_EQ(inChild(loadWithTheServiceObjectFailing), 0);
}

}  // namespace
