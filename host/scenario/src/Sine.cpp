#include "semhost/scenario/Sine.h"

#include <cmath>

namespace semhost::scenario {
namespace {

const double kTwoPi = 6.283185307179586476925286766559;

// sin(x) and cos(x) for |x| <= pi/4 (a little beyond is fine): the minimax
// polynomials of the freely distributable fdlibm (k_sin.c, k_cos.c), each
// within one unit in the last place there.
double KernelSin(double x) {
    const double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                 s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                 s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
    const double z = x * x;
    const double w = z * z;
    const double r = s2 + z * (s3 + z * s4) + z * w * (s5 + z * s6);
    return x + z * x * (s1 + z * r);
}

double KernelCos(double x) {
    const double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
                 c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
                 c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;
    const double z = x * x;
    const double w = z * z;
    const double r = z * (c1 + z * (c2 + z * c3)) + w * w * (c4 + z * (c5 + z * c6));
    const double hz = 0.5 * z;
    const double v = 1.0 - hz;
    return v + (((1.0 - v) - hz) + z * r);
}

}  // namespace

double SineOfCycles(double cycles) {
    const double fraction = cycles - std::floor(cycles);  // exact; NaN for NaN and infinity
    if (!(fraction >= 0.0 && fraction < 1.0)) return fraction - fraction;
    // The nearest quarter period (0..4) and what is left of it, both exact:
    // rest is within an eighth of a period.
    const int quarter = static_cast<int>(4.0 * fraction + 0.5);
    const double rest = fraction - 0.25 * quarter;
    if (rest == 0.0) return quarter % 2 == 0 ? 0.0 : (quarter == 1 ? 1.0 : -1.0);
    const double x = kTwoPi * rest;
    switch (quarter % 4) {
        case 0:
            return KernelSin(x);
        case 1:
            return KernelCos(x);
        case 2:
            return -KernelSin(x);
        default:
            return -KernelCos(x);
    }
}

}  // namespace semhost::scenario
