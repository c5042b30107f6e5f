#pragma once
// The system's own calls on Windows, included once the same way everywhere: without the min
// and max macros that clash with the standard library, and without the parts of the headers
// nobody here uses. Nothing on other systems.

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
