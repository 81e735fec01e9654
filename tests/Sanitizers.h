// FERRET_ASAN: 1 in a build under AddressSanitizer (GCC or Clang), else 0. Tests with time or
// memory bounds loosen or skip them there: time stretches and memory is mostly shadow.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define FERRET_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FERRET_ASAN 1
#endif
#endif
#ifndef FERRET_ASAN
#define FERRET_ASAN 0
#endif
