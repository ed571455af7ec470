// The sine of `fill PIN sine FREQ AMP`, computed by the host itself so that
// every build feeds a module the same samples: the C libraries differ (one
// rounds sin(x) correctly, another uses the x87 unit's fsin with its 66-bit
// pi), and a module's output is compared bit for bit between builds.
#pragma once

namespace semhost::scenario {

// sin(2 pi * cycles) for cycles >= 0, from the fraction of a period alone:
// whole and half periods give exactly 0 (+0), quarter periods exactly +1 or
// -1. Polynomials on the eighth of a period around each quarter, in double
// arithmetic without the C library; within 2 units in the last place of a
// double. A NaN or infinite `cycles` gives NaN; from 2^52 cycles on (where a
// double holds no fraction) every value is 0.
double SineOfCycles(double cycles);

}  // namespace semhost::scenario
