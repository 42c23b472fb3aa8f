// Runs one vector case against the engine and says what, if anything, went
// wrong.  Needs no third-party library, so the target build runs the very
// cases that the host generated with GMP.
#ifndef TOLVK_TESTS_ENGINE_VECTOR_RUNNER_H
#define TOLVK_TESTS_ENGINE_VECTOR_RUNNER_H

#include "vector_case.h"

#include <string>
#include <vector>

namespace engine_vectors {

enum class Sharing {
    Sole,    // the operation gets the only reference to each argument
    Shared,  // it gets bi_copy of arguments the caller keeps and checks after
};

bool expects_error(const VectorCase& vc);

// Every operation name a case may carry in its Op field.
std::vector<std::string> known_operations();

// Empty when the engine gave the expected value in normal form (or the exact
// error text), left shared arguments unchanged and gave back every number it
// made; otherwise a description of the first mismatch.
std::string run_case(const VectorCase& vc, Sharing sharing);

// Runs every case of a file: success cases once with each sharing, error
// cases in a sandbox; returns the failures.
std::vector<std::string> run_file(const std::string& path);

// A fresh pool at validation level 3 for the life of the object; the pool is
// torn down afterwards (storage of leaked intermediate results included, which
// level 3 tracks) and a fresh pool at the level found before is set up again.
class PoolSandbox {
public:
    PoolSandbox();
    ~PoolSandbox();
    PoolSandbox(const PoolSandbox&) = delete;
    PoolSandbox& operator=(const PoolSandbox&) = delete;

private:
    int outer_level_;
};

}  // namespace engine_vectors

#endif
