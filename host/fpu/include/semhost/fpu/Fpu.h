// The floating-point environment of this thread: the x87 control word and
// MXCSR, read and set. A module must leave both as it found them; the
// validator watches every call for it and the module tests check it.
#pragma once

#include <cstdint>

namespace semhost::fpu {

inline constexpr uint16_t kX87PrecisionMask = 0x0300;
inline constexpr uint16_t kX87Precision24 = 0x0000;
inline constexpr uint16_t kX87RoundTowardZero = 0x0C00;

// The six sticky exception flags (bits 0-5), which any inexact operation
// sets; everything else in MXCSR is control.
inline constexpr uint32_t kMxcsrStatusFlags = 0x003F;
inline constexpr uint32_t kMxcsrDenormalsAreZero = 0x0040;
inline constexpr uint32_t kMxcsrRoundTowardZero = 0x6000;
inline constexpr uint32_t kMxcsrFlushToZero = 0x8000;

inline uint16_t X87ControlWord() {
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

inline void SetX87ControlWord(uint16_t word) {
    __asm__ volatile("fldcw %0" : : "m"(word));
}

inline uint32_t Mxcsr() {
    uint32_t word;
    __asm__ volatile("stmxcsr %0" : "=m"(word));
    return word;
}

inline void SetMxcsr(uint32_t word) {
    __asm__ volatile("ldmxcsr %0" : : "m"(word));
}

// MXCSR without its status flags: what a module must leave alone.
inline uint32_t MxcsrControl() {
    return Mxcsr() & ~kMxcsrStatusFlags;
}

}  // namespace semhost::fpu
