// The golden vectors, generated on the host with GMP and read here on every
// platform: each success case runs once on sole references (in place) and
// once on shared ones (fresh records, arguments untouched); each error case
// runs in a fresh pool at validation level 3.
#include "vector_runner.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace engine_vectors;

class EngineVectors : public ::testing::TestWithParam<const char*> {};

std::string vector_path(const char* family) {
    return std::string(TOLVK_ENGINE_VECTORS_DIR) + "/" + family + ".txt";
}

void expect_file_passes(const char* family) {
    std::vector<std::string> failures = run_file(vector_path(family));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

TEST_P(EngineVectors, EveryCaseAtTheLibrarysLevel) { expect_file_passes(GetParam()); }

// Level 3 checks the pool's lists on every handle an operation touches, so a
// record released twice or reused while held shows up as an error text.
TEST_P(EngineVectors, EveryCaseAtValidationLevel3) {
    PoolSandbox level3;
    expect_file_passes(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Families, EngineVectors,
                         ::testing::Values("additive", "multiply", "divide", "conversion", "number_theory"));

TEST(EngineVectorFiles, CoverEveryOperation) {
    std::set<std::string> covered;
    for (const char* family : {"additive", "multiply", "divide", "conversion", "number_theory"}) {
        std::vector<VectorCase> cases = read_vector_file(vector_path(family));
        EXPECT_GT(cases.size(), 50u) << family;
        for (const VectorCase& vc : cases) covered.insert(vc.get("Op"));
    }
    std::vector<std::string> known = known_operations();
    EXPECT_EQ(covered, std::set<std::string>(known.begin(), known.end()));
}

}  // namespace
