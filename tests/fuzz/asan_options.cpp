/*
 * tests/fuzz/asan_options.cpp
 *    The sanitizer settings a libFuzzer target starts with.
 *
 * NOTES
 *    The targets link the sanitizers' shared runtime, as every program of the sanitizer build
 *    does (the libraries they load carry it too), and libFuzzer brings the C++ library in ahead
 *    of it: the runtime's check that it comes first in the load order is off, since nothing the
 *    C++ library does at load time needs the runtime.
 */
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "verify_asan_link_order=0";
}
