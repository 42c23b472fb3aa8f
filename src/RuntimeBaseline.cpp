// What keeps the library's needs of the C library and the C++ runtime at
// the versions that every ARM EABI glibc (2.4) and every libstdc++ since
// GCC 4 (GLIBCXX_3.4, CXXABI_1.3) have: the library's own hidden copies of
// a few runtime entry points that the compiler and the headers would
// otherwise import at later versions.  tolvk_dynamic_needs reads the result
// back.

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>

#include "DecimalText.h"

extern "C" {

// The headers decide at every reference-count change of a std::string
// whether the process may still be single-threaded, by reading glibc's
// __libc_single_threaded, which only glibc 2.32 and later export.  This
// copy is always 0: the counts are changed atomically, as with any older
// glibc.
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

// Called by `new T[n]` when n elements would not fit in memory; the
// runtime's own (CXXABI_1.3.8, GCC 4.9) throws std::bad_array_new_length, a
// std::bad_alloc, as which the bridge reports it.
__attribute__((visibility("hidden"), noreturn)) void __cxa_throw_bad_array_new_length() {
    throw std::bad_alloc();
}

}  // extern "C"

// Called when locking a std::mutex fails, which the bridge's lock never
// does; the runtime's own (GLIBCXX_3.4.11) throws std::system_error, a
// std::runtime_error, as which the bridge reports it.  Defined under its
// mangled name, std::__throw_system_error(int): declared in namespace std
// it could not be hidden.
extern "C" __attribute__((visibility("hidden"), noreturn)) void throwSystemError(int error)
    __asm__("_ZSt20__throw_system_errori");

void throwSystemError(int error) {
    std::string text = "mutex lock failed: error ";
    decimal_text::append(text, error);
    throw std::runtime_error(text);
}
