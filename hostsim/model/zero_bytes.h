// Zeroing of the records the host fills on every sample, with 16-byte stores: for a few
// hundred bytes a compiler emits a string store for memset, whose start-up alone costs
// more than the stores.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define HOSTSIM_ZERO_SSE2 1
#endif

namespace hostsim {

#ifdef HOSTSIM_ZERO_SSE2
template <std::size_t... I>
inline void storeZeros(unsigned char *b, __m128i z, std::index_sequence<I...>)
{
    (_mm_storeu_si128(reinterpret_cast<__m128i *>(b + 16 * I), z), ...);
}
#endif

// Zeroes N bytes at p, a whole number of 8-byte words.
template <std::size_t N>
inline void zeroBytes(void *p)
{
    static_assert(N % 8 == 0, "whole 8-byte words");
#ifdef HOSTSIM_ZERO_SSE2
    auto *b = static_cast<unsigned char *>(p);
    const __m128i z = _mm_setzero_si128();
    storeZeros(b, z, std::make_index_sequence<N / 16>{});
    if constexpr (N % 16 != 0) _mm_storel_epi64(reinterpret_cast<__m128i *>(b + N - 8), z);
#else
    std::memset(p, 0, N);
#endif
}

template <class T>
inline void zeroRecord(T &r)
{
    static_assert(std::is_trivially_copyable_v<T>, "a plain record");
    zeroBytes<sizeof(T)>(&r);
}

}  // namespace hostsim
