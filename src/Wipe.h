#ifndef TOLVK_WIPE_H
#define TOLVK_WIPE_H

#include <cstddef>
#include <cstring>
#include <string>

// Overwrites memory that held a caller's sensitive data (the message of an
// encryption and every number computed from it) before it is released or
// reused, so that nothing of it can be read back from the process later.
//
// A plain memset of memory that is freed or goes out of scope right after
// is a dead store the compiler may drop.  The empty assembly statement that
// "reads" the memory through its address keeps the stores.  explicit_bzero
// would do the same, but needs glibc 2.25, past the terminals' 2.4.
inline void wipe_memory(void* at, std::size_t bytes) {
    if (bytes == 0) return;
    std::memset(at, 0, bytes);
    __asm__ __volatile__("" : : "r"(at) : "memory");
}

// Wipes a buffer when the scope that holds it ends, however it ends.
class wipe_on_exit {
public:
    wipe_on_exit(void* at, std::size_t bytes) : at_(at), bytes_(bytes) {}
    wipe_on_exit(const wipe_on_exit&) = delete;
    wipe_on_exit& operator=(const wipe_on_exit&) = delete;
    ~wipe_on_exit() { wipe_memory(at_, bytes_); }

private:
    void* at_;
    std::size_t bytes_;
};

// Wipes the characters of a string the caller holds alone.  With the
// copy-on-write string the library is built with, the non-const access
// first gives a shared text a buffer of its own, so a string shared with
// someone else would be copied, not wiped: call it only on one's own.
inline void wipe_text(std::string& text) {
    if (!text.empty()) wipe_memory(&text[0], text.size());
}

// Wipes a string the scope holds alone when the scope ends, however it ends.
class wipe_text_on_exit {
public:
    explicit wipe_text_on_exit(std::string& text) : text_(text) {}
    wipe_text_on_exit(const wipe_text_on_exit&) = delete;
    wipe_text_on_exit& operator=(const wipe_text_on_exit&) = delete;
    ~wipe_text_on_exit() { wipe_text(text_); }

private:
    std::string& text_;
};

#endif
