// One case of the engine's test vectors: ordered `Key = value` fields, as
// written in the files under vectors/ and as produced live by the GMP model.
//
// Values: engine numbers in hex with an optional leading "-"; machine ints
// and bases in decimal; texts as they are, with "\n" and "\\" escaped.
#ifndef TOLVK_TESTS_ENGINE_VECTOR_CASE_H
#define TOLVK_TESTS_ENGINE_VECTOR_CASE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace engine_vectors {

struct VectorCase {
    std::string where;  // file:line or a description of a live case
    std::vector<std::pair<std::string, std::string>> fields;

    bool has(const std::string& key) const;
    const std::string& get(const std::string& key) const;
    void add(const std::string& key, const std::string& value);
    std::string describe() const;
};

std::string escape_value(const std::string& raw);
std::string unescape_value(const std::string& written);

// Reads every case of a vector file; throws std::runtime_error naming the
// file and line of anything it cannot parse.
std::vector<VectorCase> read_vector_file(const std::string& path);

// Deterministic generator shared by the vector generator and the live tests,
// so that the vectors do not depend on any library's random sequences.
class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, bound); bound > 0.
    uint64_t below(uint64_t bound) { return next() % bound; }
    bool chance(int percent) { return below(100) < static_cast<uint64_t>(percent); }

private:
    uint64_t state_;
};

}  // namespace engine_vectors

#endif
