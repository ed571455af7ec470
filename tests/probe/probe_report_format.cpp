// The probe's report text, byte for byte, on both builds (the program under
// wine on win32): FormatReport on records of fixed contents, compared with
// report_format.golden. Every field of the record gets a value of its own
// (a pseudo-random pattern over the whole record, then the fields whose
// value decides a branch set by hand), so a field written from the wrong
// cell, in the wrong conversion or in the wrong place shows as a changed
// line. The two values a report takes from the process, its id and the
// clock now, are masked as PID and NOW.
//
//   probe_report_format <golden file> [--write]
//
// Prints "ok" or the first line that differs, and exits 0 only when every
// case matches; --write writes the golden file instead.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "probe/Record.h"

#if !defined(_WIN32)
// The platform seam the probe's clock reads (natively the loading program's).
extern "C" int32_t se_platform_tick_count(void) {
    return 123456;
}
extern "C" int16_t se_platform_ctrl_key_state(void) {
    return 0;
}
#endif

namespace {

using probe::Record;

constexpr size_t kCapacity = 24 * 1024;
char g_buffer[kCapacity];

uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Every byte of the record from a linear congruential sequence of `seed`
// (0: all zero): a mix of small numbers, numbers with the top bit set and
// everything between, four bytes at a time.
void Fill(uint32_t seed) {
    auto* bytes = reinterpret_cast<unsigned char*>(&probe::TheRecord());
    uint32_t x = seed;
    for (size_t i = 0; i + 4 <= sizeof(Record); i += 4) {
        x = x * 1664525u + 1013904223u;
        uint32_t v = 0;
        if (seed != 0) v = (x >> 30) == 0 ? (x >> 20) : (x >> 30) == 1 ? (x >> 8) : x;
        std::memcpy(bytes + i, &v, sizeof v);
    }
}

// The fields whose value chooses text rather than only being printed.
struct Shape {
    const char* make_order;  // up to 32 letters
    int32_t first_notification;
    bool same_thread;   // audio and GUI dispatchers' first thread equal
    uint32_t idle_sum;  // with idle_intervals, the mean
    uint32_t idle_intervals;
    int empty_slot;    // a slot of every table left unpublished (count 0), or -1
    bool long_detail;  // a break's detail longer than the report keeps
};

void Apply(const Shape& s) {
    Record& r = probe::TheRecord();
    const size_t n = std::strlen(s.make_order);
    for (int i = 0; i < probe::kMakeOrderLength; ++i)
        r.make_order[i].Set(i < static_cast<int>(n) ? s.make_order[i] : 0);
    r.first_notification.Set(s.first_notification);
    auto& audio = r.entries[probe::ENTRY_AUDIO_DISPATCH].threads.first;
    auto& gui = r.entries[probe::ENTRY_GUI_DISPATCH].threads.first;
    gui.Set(s.same_thread ? audio.Get() : audio.Get() + 1);
    r.idle_sum.Set(s.idle_sum);
    r.idle_intervals.Set(s.idle_intervals);
    // Small bin counts, so that the median falls inside the histogram.
    for (int bin = 0; bin <= probe::kIdleHistogramMs; ++bin)
        r.idle_histogram[bin].Set(r.idle_histogram[bin].Get() % 5u);
    // Sample rates %.9g prints the same on every C runtime (no exponent).
    const float rates[probe::kDistinct] = {44100.0f, 48000.5f, 0.1f, 96000.123f};
    for (int i = 0; i < probe::kDistinct; ++i) r.sample_rates.values[i].Set(FloatBits(rates[i]));
    if (s.empty_slot >= 0) {
        probe::ValueTable* tables[] = {&r.sample_rates, &r.block_sizes, &r.pin_counts,
                                       &r.frames,       &r.clock_steps, &r.event_types};
        for (probe::ValueTable* t : tables) t->counts[s.empty_slot].Set(0);
        for (auto& e : r.entries) {
            e.x87.counts[s.empty_slot].Set(0);
            e.mxcsr.counts[(s.empty_slot + 1) % probe::kDistinct].Set(0);
            e.threads.ids.counts[s.empty_slot].Set(0);
        }
        r.block_sizes.others.Set(0);
    }
    // Breaks: some never seen, one seen but not yet filled in (no format),
    // the others with the formats the probe's entries give.
    const char* const formats[] = {
        "audio opcode %d (index %d, value %d)",
        "%d frames at offset %d",
        "OP_OPEN again",
        "event type %d for sample %u at sample %u",
        nullptr,
        "GUI call on thread %u",
        "audio opcode %d inside another call",
        "answered %d, the module describes %d audio-side pins",
        "pin %d read 0x%08x",
    };
    for (int k = 0; k < probe::BREAK_COUNT; ++k) {
        probe::BreakFigures& b = r.breaks[k];
        b.format.Set(formats[k]);
        if ((k + s.empty_slot) % 3 == 0) b.count.Set(0);
    }
    if (s.long_detail) {
        probe::BreakFigures& b = r.breaks[probe::BREAK_PIN_COUNT];
        b.count.Set(1);
        b.args[0].Set(0x80000000u);
        b.args[1].Set(0xfffffff0u);
    }
    // Opcodes never seen are left out of the counts.
    for (int op = 0; op < 16; op += 3) r.audio_opcodes[op].Set(0);
    for (int op = 1; op < 13; op += 4) r.gui_opcodes[op].Set(0);
}

// The report with the process id and the clock now replaced by PID and NOW.
std::string Masked(const char* text) {
    std::string s(text);
    for (const char* key : {"\"process_id\": ", "\"now\": "}) {
        const size_t at = s.find(key);
        if (at == std::string::npos) continue;
        const size_t from = at + std::strlen(key);
        size_t to = from;
        while (to < s.size() && (s[to] == '-' || (s[to] >= '0' && s[to] <= '9'))) ++to;
        s.replace(from, to - from, key[1] == 'p' ? "PID" : "NOW");
    }
    return s;
}

// The report for `reason`, with the capacity checks: the text needs its
// length and one byte more (the terminator); any less and there is none.
bool Format(const char* reason, std::string* out, std::string* error) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const size_t length = probe::FormatReport(reason, g_buffer, kCapacity);
        if (length == 0 || std::strlen(g_buffer) != length) {
            *error = "FormatReport answered " + std::to_string(length) + " for a " +
                     std::to_string(std::strlen(g_buffer)) + "-byte text";
            return false;
        }
        const std::string full = Masked(g_buffer);
        static char exact[kCapacity];
        // The clock may gain a digit between two calls (win32): then again.
        if (probe::FormatReport(reason, exact, length + 1) != length) continue;
        if (Masked(exact) != full) {
            *error = "the report in a buffer of its own size differs";
            return false;
        }
        for (size_t capacity : {length, length / 2, size_t{1}, size_t{0}}) {
            if (probe::FormatReport(reason, exact, capacity) != 0) {
                *error = "a report in " + std::to_string(capacity) + " bytes for " +
                         std::to_string(length) + " of text";
                return false;
            }
        }
        *out = full;
        return true;
    }
    *error = "the report's length changed on every attempt";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: probe_report_format <golden file> [--write]\n");
        return 2;
    }
    struct Case {
        const char* name;
        uint32_t seed;
        const char* reason;
        Shape shape;
    };
    const Case cases[] = {
        {"zero", 0, "periodic", {"", 0, false, 0, 0, -1, false}},
        {"pattern_1", 1, "last object closed", {"AG?GA", 1, false, 1000, 7, 1, false}},
        {"pattern_2",
         0x9e3779b9u,
         "periodic",
         {"AGAGAGAGAGAGAGAGAGAGAGAGAGAGAG??", -5, true, 4294967295u, 3, 0, true}},
        {"pattern_3", 77, "last object closed", {"G", 1, true, 12345, 1, 3, false}},
    };
    std::string all;
    for (const Case& c : cases) {
        Fill(c.seed);
        if (c.seed != 0) Apply(c.shape);
        std::string text, error;
        if (!Format(c.reason, &text, &error)) {
            std::printf("FAIL %s: %s\n", c.name, error.c_str());
            return 1;
        }
        all += "== " + std::string(c.name) + "\n" + text;
    }
    if (argc > 2 && std::strcmp(argv[2], "--write") == 0) {
        std::FILE* f = std::fopen(argv[1], "wb");
        if (!f || std::fwrite(all.data(), 1, all.size(), f) != all.size() || std::fclose(f) != 0) {
            std::printf("FAIL cannot write %s\n", argv[1]);
            return 1;
        }
        std::printf("wrote %s\n", argv[1]);
        return 0;
    }
    std::string golden;
    if (std::FILE* f = std::fopen(argv[1], "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) golden.append(chunk, n);
        std::fclose(f);
    } else {
        std::printf("FAIL cannot read %s\n", argv[1]);
        return 1;
    }
    if (golden == all) {
        std::printf("ok %u bytes as in %s\n", static_cast<unsigned>(all.size()), argv[1]);
        return 0;
    }
    // The first line that differs, with its number.
    size_t line = 1, start = 0, i = 0;
    while (i < golden.size() && i < all.size() && golden[i] == all[i]) {
        if (all[i] == '\n') {
            ++line;
            start = i + 1;
        }
        ++i;
    }
    const std::string want = golden.substr(start, golden.find('\n', start) - start);
    const std::string got = all.substr(start, all.find('\n', start) - start);
    std::printf("FAIL %s line %u differs\n  expected: %s\n  written:  %s\n", argv[1],
                static_cast<unsigned>(line), want.c_str(), got.c_str());
    return 1;
}
