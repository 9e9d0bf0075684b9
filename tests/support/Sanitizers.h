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

namespace kvtest {

// ThreadSanitizer's runtime defines operator new and delete itself (not weakly, as the other
// sanitizers do), so under it a test program cannot replace them to count allocations; such
// tests keep their other checks.
inline constexpr bool kCanReplaceOperatorNew = !KV_UNDER_TSAN;

}  // namespace kvtest
