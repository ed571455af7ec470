// The scenario the run-length and CSV benchmarks time: held in click mode
// with no limit, rv_Rotaflux keeps idle calls on and moves on every one of
// them, so each idle call makes four requests and one trace row.
#pragma once

#include <string>

inline std::string IdleScript(long long calls) {
    return "module rv_Rotaflux\nidle-interval 1\nstart a\nset \"Increment\" 0.001\n"
           "set \"Infinite ?\" 1\nset \"Mode\" 1\nset \"Mouse Down\" 1\nadvance " +
           std::to_string(calls) +
           "\nexpect idle on\nexpect sent GHR_GET_PIN_VALUE\n"
           "expect not-sent GHR_SET_IDLE index=0\n";
}
