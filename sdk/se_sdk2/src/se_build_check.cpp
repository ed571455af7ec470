// Build settings that matter are checked by the build itself: a native test
// build that silently lost AddressSanitizer would pass tests it should fail.
#if defined(SE_EXPECT_SANITIZERS) && !defined(__SANITIZE_ADDRESS__)
#error "the native build must run under AddressSanitizer (see cmake/SEBuildFlags.cmake)"
#endif

// The Windows build is the shipped one: Release, optimised.
#if defined(_WIN32) && !defined(NDEBUG)
#error "the win32 build ships Release binaries; configure with the win32 preset"
#endif
