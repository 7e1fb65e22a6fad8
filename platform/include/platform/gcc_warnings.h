#pragma once
// GCC 12 at -O3 reports warnings inside std::string's own code that do not
// hold: joining a literal and a temporary string ("x" + s) makes it claim
// that an insert's memcpy may overlap (-Wrestrict), or that a copy writes
// out of bounds (-Wstringop-overflow). The pair below switches those two
// off around the one statement where they stand, and nowhere else; other
// compilers see nothing.

#if defined(__GNUC__) && !defined(__clang__)
#define VT_STRING_WARNINGS_OFF                                      \
    _Pragma("GCC diagnostic push")                                  \
    _Pragma("GCC diagnostic ignored \"-Wrestrict\"")                \
    _Pragma("GCC diagnostic ignored \"-Wstringop-overflow\"")
#define VT_STRING_WARNINGS_ON _Pragma("GCC diagnostic pop")
#else
#define VT_STRING_WARNINGS_OFF
#define VT_STRING_WARNINGS_ON
#endif
