#pragma once

namespace vandric {

// Whether this build runs under AddressSanitizer or ThreadSanitizer. Their
// shadow memory takes terabytes of address space, so a test that sets a
// limit on the address space cannot run under them, and a test that times
// many trials runs fewer. GCC names them with __SANITIZE_*__, clang through
// __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool builtWithSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool builtWithSanitizers = true;
#else
inline constexpr bool builtWithSanitizers = false;
#endif
#else
inline constexpr bool builtWithSanitizers = false;
#endif

}  // namespace vandric
