// GMP's side of the comparison: the RSA step computed with GMP the way the
// library computes it (read the texts, raise, write, splice the key id in).
#ifndef TOLVK_BENCH_GMP_REFERENCE_H
#define TOLVK_BENCH_GMP_REFERENCE_H

#include <gmpxx.h>

#include <string>

#include "RSA.h"

std::string gmp_encrypt(const std::string& message, const Keys& key);

#endif
