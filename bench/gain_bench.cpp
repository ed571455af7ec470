// The gain example's process function against a plain loop doing the same
// arithmetic (out[i] = in[i] * gain over one block, a denormal in[i] taken
// as 0).
//
// The process function is called the way the host calls it: through the
// record's process_function word, with the object first. The plain loop is a
// cdecl function of this program, compiled with the same floating-point
// options as the module (SSE2, no contraction) and also called through a
// function pointer (a local function would get GCC's register convention), so
// the difference is the framework's part: the object as first argument and the
// module reading its buffers and gain from the object. Both run in interleaved rounds, the order
// alternating, and the figures are medians over the rounds; the goal is a
// ratio of at most 1.1. Speed is reported, never asserted.
//
//   se_bench_gain [--rounds N] [--block N]
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Gain.h"
#include "Median.h"
#include "se_sdk2/se_entry.h"

// The platform seam the module code leaves for its loader; the gain never
// reads the time or the keys.
extern "C" int32_t se_platform_tick_count(void) {
    return 0;
}
extern "C" int16_t se_platform_ctrl_key_state(void) {
    return 0;
}

namespace {

std::vector<float> g_in, g_out;

int32_t SE_CDECL Host(void*, int32_t opcode, int32_t index, int32_t, void*, float) {
    switch (opcode) {
        case HR_GET_PIN_COUNT:
            return gain::AUDIO_PINS;
        case HR_GET_PIN_BUFFER: {
            float* buffer = index == gain::AUDIO_IN    ? g_in.data()
                            : index == gain::AUDIO_OUT ? g_out.data()
                                                       : nullptr;
            return static_cast<int32_t>(reinterpret_cast<uintptr_t>(buffer));
        }
        default:
            return 0;
    }
}

}  // namespace

extern "C" __attribute__((noinline, noclone)) void SE_CDECL se_bench_plain_loop(const float* in,
                                                                                float* out,
                                                                                float gain,
                                                                                int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = (std::fabs(in[i]) < FLT_MIN ? 0.0f : in[i]) * gain;
}

namespace {

// An empty asm that the compiler must assume reads and writes all memory, so
// neither loop's stores are dropped or hoisted out of the rounds.
inline void Clobber() {
    asm volatile("" : : : "memory");
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 201;
    int32_t block = 1024;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--rounds" || a == "--block") && i + 1 < argc) {
            const long v = std::strtol(argv[++i], nullptr, 10);
            if (v < 1 || v > 1 << 20) {
                std::fprintf(stderr, "se_bench_gain: %s must be 1 .. %d\n", a.c_str(), 1 << 20);
                return 2;
            }
            (a == "--rounds" ? rounds : block) = static_cast<int32_t>(v);
        } else {
            std::fprintf(stderr, "usage: se_bench_gain [--rounds N] [--block N]\n");
            return 2;
        }
    }
    g_in.assign(static_cast<size_t>(block), 0.0f);
    g_out.assign(static_cast<size_t>(block), 0.0f);
    for (int32_t i = 0; i < block; ++i)
        g_in[static_cast<size_t>(i)] = 0.001f * static_cast<float>(i % 1000);

    auto* record = static_cast<SEAudioStruct*>(
        se::MakeModule<gain::Module, gain::GuiModule>(0, MT_AUDIO, &Host, nullptr));
    if (!record) return 2;
    record->dispatcher(record, OP_OPEN, 0, 0, nullptr, 0.0f);
    const float gain = static_cast<gain::Module*>(record->object)->Gain();
    // Read at every call, as the host reads the record's word.
    void(SE_CDECL* volatile plain_loop)(const float*, float*, float, int32_t) =
        &se_bench_plain_loop;

    // Enough calls per round for a clock that counts in microseconds.
    const int calls = std::max(1, (1 << 18) / block);
    using Clock = std::chrono::steady_clock;
    auto time_process = [&] {
        const auto start = Clock::now();
        for (int c = 0; c < calls; ++c) {
            record->process_function(record->object, 0, block);
            Clobber();
        }
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    };
    auto time_plain = [&] {
        const auto start = Clock::now();
        for (int c = 0; c < calls; ++c) {
            plain_loop(g_in.data(), g_out.data(), gain, block);
            Clobber();
        }
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    };

    std::vector<double> process_ns, plain_ns, ratios;
    for (int r = 0; r < rounds; ++r) {
        double p, q;
        if (r % 2 == 0) {
            p = time_process();
            q = time_plain();
        } else {
            q = time_plain();
            p = time_process();
        }
        const double samples = static_cast<double>(calls) * block;
        process_ns.push_back(p / samples);
        plain_ns.push_back(q / samples);
        ratios.push_back(q > 0 ? p / q : 0.0);
    }
    record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f);

    std::printf(
        "gain process, block %d: %.3f ns/sample; plain loop %.3f ns/sample; ratio %.3f "
        "(median of %d rounds; goal <= 1.1)\n",
        block, sebench::Median(process_ns), sebench::Median(plain_ns), sebench::Median(ratios),
        rounds);
    return 0;
}
