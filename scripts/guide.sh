#!/usr/bin/env bash
# The commands of docs/writing-a-module.md, in the order a module author types
# them: install the framework, start a module of one's own from the installed
# gain example (with its unit test on the stand-in host, through the test
# kit), add code and a unit test of one's own, register the host's
# checks as tests of the project, build it as a .sem, as a .so and as a
# sanitized .so, run the project's tests (the binaries, the unit test,
# validate and the scenarios), validate both by hand, and run its scenario
# with a plot on both. The win32 tests run this very script (guide.commands),
# and it compares what the guide quotes of validate's output with what
# validate printed, so the guide cannot go stale.
#   bash scripts/guide.sh WORK    WORK: an empty or new folder outside the tree
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: bash scripts/guide.sh WORK" >&2
  exit 2
fi
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(realpath -m "$1")
if [ -e "$work" ] && [ -n "$(ls -A "$work")" ]; then
  echo "guide: $work is not empty" >&2
  exit 2
fi
mkdir -p "$work"
cd "$work"
set -x

# 1. Install the framework, once (the tree of the framework is $repo).
bash "$repo/scripts/install.sh" "$work/se_sdk2"
SDK=$work/se_sdk2
# The wine prefix that semhost-wine runs the .sem in ($SE_WINEPREFIX, else
# $WINEPREFIX, else ~/.local/share/se_sdk2/wineprefix; made on first use).
"$SDK/bin/semhost-wine" --prefix

# 2. A module of your own: the gain example under your name and address.
cp -r "$SDK/share/se_sdk2/examples/gain" my_gain
cd my_gain
sed -i 's/rv_Gain/my_Gain/g; s|https://replace-with-your-address.invalid/|https://my-modules.example/|g' \
    CMakeLists.txt entry.cpp gain.scn gain_test.cpp

# 3. Code of your own and a unit test of it. Uptime.cpp reads the time
#    through the framework; its helper that nothing calls yet is a warning,
#    not a failed build. The test links my_Gain_core and sets the time
#    through the framework's default seam (se_sdk2/se_test_seam.h).
cat > Uptime.cpp <<'EOF'
#include <cstdint>

#include "se_sdk2/se_platform.h"

namespace gain {

// Milliseconds since the tick count `start`, across the tick count's wrap.
int32_t MillisecondsSince(int32_t start) {
    return SETickDiff(SETickCount(), start);
}

}  // namespace gain

namespace {

int NotCalledYet() {
    return 1;
}

}  // namespace
EOF
cat > uptime_test.cpp <<'EOF'
#include <cstdint>
#include <cstdio>

#include "se_sdk2/se_test_seam.h"

namespace gain {
int32_t MillisecondsSince(int32_t start);
}

int main() {
    se_test_set_tick_count(1000);
    const int32_t plain = gain::MillisecondsSince(400);
    se_test_set_tick_count(INT32_MIN + 99);  // 200 ms after INT32_MAX - 100
    const int32_t wrapped = gain::MillisecondsSince(INT32_MAX - 100);
    std::printf("since 400: %d ms; across the wrap: %d ms\n", plain, wrapped);
    return plain == 600 && wrapped == 200 ? 0 : 1;
}
EOF
sed -i 's/SOURCES Gain.cpp/SOURCES Gain.cpp Uptime.cpp/' CMakeLists.txt
cat >> CMakeLists.txt <<'EOF'
# A unit test of the module's code, run by the native builds.
if(NOT WIN32)
  add_executable(my_Gain_test uptime_test.cpp)
  target_link_libraries(my_Gain_test PRIVATE my_Gain_core)
  add_test(NAME my_Gain.unit COMMAND my_Gain_test)
endif()
EOF

# 4. The host's checks as tests of your project: validate of the built
#    library and a run of each scenario, with semhost natively and
#    semhost-wine on the .sem. wrong_gain.scn expects what the module does
#    not do, so its run fails: WILL_FAIL makes that failure the test's pass.
#    VALIDATE_ARGS go to validate: here a JSON report in the build folder.
cat > wrong_gain.scn <<'EOF'
module my_Gain
pin-count 3
start g
set "Gain" 2
fill "In" constant 0.25
process
expect sample "Out"[0] == 0.25   # wrong: a gain of 2 makes 0.5
close
EOF
cat >> CMakeLists.txt <<'EOF'
# The host's checks of the module, run by ctest on every build.
se_add_module_tests(my_Gain SCENARIOS gain.scn wrong_gain.scn
                    VALIDATE_ARGS --json validate.json)
set_tests_properties(my_Gain.scenario.wrong_gain PROPERTIES WILL_FAIL ON)
EOF

# 5. The .sem (Windows, 32-bit) and the .so (Linux, 32-bit). The toolchain
#    file is all a build names; a build that names no build type is Release,
#    and your own compiler flags keep -m32.
cmake -S . -B build-win32 -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$SDK/lib/cmake/se_sdk2/toolchain-mingw-i686.cmake"
cmake --build build-win32 2>&1 | tee build-win32.log
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' build-win32/CMakeCache.txt
grep -q "NotCalledYet.* defined but not used" build-win32.log
cmake -S . -B build-native -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="-O2 -g" \
      -DCMAKE_TOOLCHAIN_FILE="$SDK/lib/cmake/se_sdk2/toolchain-native-i386.cmake"
cmake --build build-native
# The same module and its test under AddressSanitizer and UBSan, in Debug.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSE_SDK2_VARIANT=native-asan \
      -DCMAKE_TOOLCHAIN_FILE="$SDK/lib/cmake/se_sdk2/toolchain-native-i386.cmake"
cmake --build build-asan
grep -q '^CMAKE_BUILD_TYPE:STRING=Debug$' build-asan/CMakeCache.txt

# 6. The tests: the checks se_add_module registers (exports, imports,
#    version resource), those of se_add_module_tests and, natively, the unit
#    tests (the example's on the stand-in host, and uptime_test), plain and
#    sanitized.
ctest --test-dir build-win32 --output-on-failure
ctest --test-dir build-native --output-on-failure
ctest --test-dir build-asan --output-on-failure
# ctest alone ran them: every build lists validate and both scenarios, and
# the native ones, plain and sanitized, the unit tests too: the example's on
# the stand-in host (gain_test.cpp, through the test kit) and uptime_test.
# Run by hand on the module linked in and on the .so, the kit test says what
# held.
for build in build-win32 build-native build-asan; do
  ctest --test-dir $build -N >$build-tests.txt
  for test in my_Gain.validate my_Gain.scenario.gain my_Gain.scenario.wrong_gain; do
    grep -qF ": $test" $build-tests.txt
  done
done
for build in build-native build-asan; do
  grep -qF ': my_Gain.kit' $build-tests.txt
  grep -qF ': my_Gain.unit' $build-tests.txt
  $build/my_Gain_kit_test $build/my_Gain.so | tee $build-kit.txt
  bash "$repo/scripts/guide-quotes.sh" "$repo/docs/writing-a-module.md" kit-test $build-kit.txt
done
# validate wrote its report, and wrong_gain failed for its expectation (the
# line the run names), on both.
for build in build-win32 build-native; do
  grep -q '"name": "exports"' $build/validate.json
  ctest --test-dir $build -V -R '^my_Gain[.]scenario[.]wrong_gain$' | tee $build-wrong.txt
  grep -q 'wrong_gain.scn:7: expect sample "Out"\[0\] == 0.25: .*: sample 0 is 0.5$' $build-wrong.txt
done

# 7. What the host sees, and the contract checks, on both binaries.
"$SDK/bin/semhost" info build-native/my_Gain.so
# The installed native framework is a Release build: it answers the
# reserved opcodes 7 and 10 with 0, so --reserved sends them natively too.
"$SDK/bin/semhost" validate --reserved build-native/my_Gain.so | tee validate-so.txt
"$SDK/bin/semhost-wine" validate build-win32/my_Gain.sem | tee validate-sem.txt
# The guide quotes every line of the two but the PASS lines: checked here
# against what they printed.
bash "$repo/scripts/guide-quotes.sh" "$repo/docs/writing-a-module.md" validate-so validate-so.txt "PASS "
bash "$repo/scripts/guide-quotes.sh" "$repo/docs/writing-a-module.md" validate-sem validate-sem.txt "PASS "

# 8. The scenario, with a plot, on both binaries.
"$SDK/bin/semhost" run build-native/my_Gain.so gain.scn --svg gain-native.svg
"$SDK/bin/semhost-wine" run build-win32/my_Gain.sem gain.scn --svg gain-win32.svg
