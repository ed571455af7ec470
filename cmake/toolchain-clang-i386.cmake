# Linux x86 32-bit with Clang: the fuzz build. Every object gets libFuzzer's
# coverage instrumentation (fuzzer-no-link); only the fuzz programs link the
# fuzzer's main. The sanitizers come from se_target_flags, as natively; the
# fuzz preset turns the libFuzzer targets on (SE_FUZZ_BUILD).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_FLAGS_INIT "-m32 -fsanitize=fuzzer-no-link")
set(CMAKE_CXX_FLAGS_INIT "-m32 -fsanitize=fuzzer-no-link")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
list(APPEND CMAKE_PREFIX_PATH /usr/lib/i386-linux-gnu/cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
