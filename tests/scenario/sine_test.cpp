// The host's own sine of `fill ... sine`: exact at the quarter periods, and
// within two units in the last place of the C library's sin and cos over
// each eighth of a period around them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "semhost/scenario/Sine.h"

namespace {

using semhost::scenario::SineOfCycles;

const double kTwoPi = 6.283185307179586476925286766559;

// The distance of a and b in units in the last place of b.
double Ulps(double a, double b) {
    if (a == b) return 0;
    const double ulp = std::nextafter(std::fabs(b), INFINITY) - std::fabs(b);
    return std::fabs(a - b) / ulp;
}

TEST(Sine, QuarterPeriodsAreExact) {
    const struct {
        double cycles, value;
    } cases[] = {
        {0, 0},     {0.25, 1},        {0.5, 0},
        {0.75, -1}, {1, 0},           {100.25, 1},
        {100.5, 0}, {1e6 + 0.75, -1}, {4503599627370496.0, 0},  // 2^52
        {1e300, 0},
    };
    for (const auto& c : cases) {
        const double s = SineOfCycles(c.cycles);
        EXPECT_EQ(s, c.value) << "cycles " << c.cycles;
        if (c.value == 0) {
            EXPECT_FALSE(std::signbit(s)) << "cycles " << c.cycles << ": -0";
        }
    }
    EXPECT_TRUE(std::isnan(SineOfCycles(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(SineOfCycles(std::numeric_limits<double>::quiet_NaN())));
}

// Around quarter q, sin(2 pi (q/4 + r)) is sin or cos of 2 pi r, signed by
// the quarter; r a multiple of 2^-40 keeps q/4 + r exact.
TEST(Sine, WithinTwoUlpsOfTheLibraryAroundEveryQuarter) {
    for (int q = 0; q < 8; ++q) {
        for (int64_t i = -(int64_t{1} << 37); i <= (int64_t{1} << 37); i += 104729 * 16 + 1) {
            const double r = std::ldexp(static_cast<double>(i), -40);
            const double x = kTwoPi * r;
            const double base = (q % 4 == 0 || q % 4 == 2) ? std::sin(x) : std::cos(x);
            const double expected = (q % 4 >= 2) ? -base : base;
            const double cycles = 0.25 * q + r;
            if (cycles < 0) continue;
            const double ulps = Ulps(SineOfCycles(cycles), expected);
            ASSERT_LE(ulps, 2.0) << "cycles " << cycles;
        }
    }
}

}  // namespace
