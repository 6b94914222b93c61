// Whether this build runs under AddressSanitizer: a limit on the address
// space cannot hold its shadow memory, and its allocator reports a failed
// allocation itself, so memory limits are tested in the other builds.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif
