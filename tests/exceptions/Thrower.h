#pragma once

// Throws a std::runtime_error through a frame with a destructor and catches
// it; returns "thrown and caught", or what went wrong.
const char* ThrowAndCatch();
