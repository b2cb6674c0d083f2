#pragma once
// ORNIVO_ADDRESS_SANITIZER is 1 in a build with the address sanitizer (GCC or Clang), else 0:
// tests that read the sanitizer runtime's allocation figures ask it first.

#if defined(__SANITIZE_ADDRESS__)
#define ORNIVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORNIVO_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ORNIVO_ADDRESS_SANITIZER
#define ORNIVO_ADDRESS_SANITIZER 0
#endif
