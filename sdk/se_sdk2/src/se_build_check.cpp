// Build settings that matter are checked by the build itself: a native test
// build that silently lost AddressSanitizer would pass tests it should fail.
// se_target_flags (cmake/SEBuildFlags.cmake) says whether to expect it.
#if !defined(SE_EXPECT_SANITIZERS)
#error "the framework is compiled without se_target_flags (see cmake/SEBuildFlags.cmake)"
#endif

// GCC says so with __SANITIZE_ADDRESS__, Clang (the fuzz build) with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define SE_HAS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SE_HAS_ADDRESS_SANITIZER 1
#endif
#endif

#if SE_EXPECT_SANITIZERS && !defined(SE_HAS_ADDRESS_SANITIZER)
#error "the native build must run under AddressSanitizer (see cmake/SEBuildFlags.cmake)"
#endif

// The Windows build is the shipped one: Release, optimised.
#if defined(_WIN32) && !defined(NDEBUG)
#error "the win32 build ships Release binaries; configure with the win32 preset"
#endif
