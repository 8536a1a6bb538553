// Checks of the invariants that other code relies on, made while the program
// runs. HITCOVE_ASSERT(condition) is active in the debug, sanitizer and fuzz
// builds (the build defines HITCOVE_ASSERTIONS there): a condition that is
// false prints the file, the line and the condition on standard error and
// aborts. In a release build the condition is compiled but never evaluated,
// so it costs nothing; it must therefore have no effect that the program
// needs.
#pragma once

// Writes "hitcove: assertion failed at file:line: condition" to standard
// error and aborts. Only HITCOVE_ASSERT calls it.
[[noreturn]] void failAssertion(const char* file, int line, const char* condition);

#if defined(HITCOVE_ASSERTIONS)
#define HITCOVE_ASSERT(condition)                      \
  (static_cast<bool>(condition) ? static_cast<void>(0) \
                                : failAssertion(__FILE__, __LINE__, #condition))
#else
#define HITCOVE_ASSERT(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif

// Whether HITCOVE_ASSERT checks its condition in this build.
constexpr bool kAssertionsActive =
#if defined(HITCOVE_ASSERTIONS)
    true;
#else
    false;
#endif
