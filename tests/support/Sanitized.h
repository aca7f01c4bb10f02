// Under the sanitizers every test runs several times slower. A comparison of
// outputs over the whole corpus, which the plain build makes on every file,
// looks at every kCorpusSampleStep-th file there; what can fault in memory
// (opening, reading, hostile files) still sees every file.
#pragma once

#include <cstddef>

#if defined(QUENFIT_SANITIZED)
inline constexpr std::size_t kCorpusSampleStep = 4;
#else
inline constexpr std::size_t kCorpusSampleStep = 1;
#endif
