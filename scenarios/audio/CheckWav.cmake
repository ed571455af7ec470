# Checks the WAV that `semhost run --wav` wrote for audio/gain.scn: a 32-bit
# float file at 44100 Hz holding the one audio output ("Out"), 448 samples,
# with the gain's output at the sample clocks the scenario checks.
#   cmake -DWAV=gain.wav -P CheckWav.cmake
file(SIZE "${WAV}" size)
if(NOT size EQUAL 1850)
  message(FATAL_ERROR "${WAV}: ${size} bytes, expected 1850 (58 of header, 448 x 4 of samples)")
endif()
file(READ "${WAV}" hex HEX)
function(expect_bytes offset bytes what)
  math(EXPR at "${offset} * 2")
  string(LENGTH "${bytes}" length)
  string(SUBSTRING "${hex}" ${at} ${length} found)
  if(NOT found STREQUAL bytes)
    message(FATAL_ERROR "${WAV}: ${what}: bytes ${found} at offset ${offset}, expected ${bytes}")
  endif()
endfunction()
expect_bytes(0 "52494646" "RIFF")
expect_bytes(8 "57415645666d7420" "WAVE and fmt")
expect_bytes(20 "03000100" "float format, one channel")
expect_bytes(24 "44ac0000" "44100 Hz")
expect_bytes(34 "2000" "32-bit samples")
expect_bytes(50 "6461746100070000" "data chunk of 1792 bytes")
# Sample k is at 58 + 4k, little-endian floats.
expect_bytes(58 "0000003e" "sample 0: 0.125")
expect_bytes(606 "0000003f" "sample 137: 0.5, the gain before its change")
expect_bytes(610 "00000040" "sample 138: 2, the gain after it")
expect_bytes(1846 "00000000" "sample 447: silence after the WAV fill")
