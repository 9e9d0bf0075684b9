#pragma once
// What the sanitizer this test program was built with rules out.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KV_UNDER_TSAN 1
#endif
#endif
#if !defined(KV_UNDER_TSAN) && defined(__SANITIZE_THREAD__)
#define KV_UNDER_TSAN 1
#endif
#ifndef KV_UNDER_TSAN
#define KV_UNDER_TSAN 0
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_UNDER_ASAN 1
#endif
#endif
#if !defined(KV_UNDER_ASAN) && defined(__SANITIZE_ADDRESS__)
#define KV_UNDER_ASAN 1
#endif
#ifndef KV_UNDER_ASAN
#define KV_UNDER_ASAN 0
#endif

namespace kvtest {

// ThreadSanitizer's runtime defines operator new and delete itself (not weakly, as the other
// sanitizers do), so under it a test program cannot replace them to count allocations; such
// tests keep their other checks.
inline constexpr bool kCanReplaceOperatorNew = !KV_UNDER_TSAN;

// Their allocators keep their own books: the C library's heap figures (mallinfo2) say nothing.
inline constexpr bool kUnderAnySanitizer = KV_UNDER_TSAN || KV_UNDER_ASAN;

}  // namespace kvtest
