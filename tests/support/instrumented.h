#pragma once
// KESTRIUM_INSTRUMENTED is defined in a build with the address sanitizer
// (scripts/check-sanitizers.sh), whose instrumentation slows every turn of the event loop several
// times over: there a bound on the window's waits is told, not held.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRIUM_INSTRUMENTED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KESTRIUM_INSTRUMENTED 1
#endif
