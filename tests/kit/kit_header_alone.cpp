// The kit's header, which the framework installs, is the only include of this
// file: it compiles with nothing before it, as a module author's test may
// include it.
#include "semhost/kit/Kit.h"
