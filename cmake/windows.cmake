# The Windows build, cross-compiled with MinGW against the Qt that scripts/windows/install-qt
# builds (the windows preset). The libraries that are portable as they are, and the link's own
# serial port; the link, the console and their tests join as they are ported. The Debian
# packaging, the pseudo-terminal tests, the benchmarks, the fuzz targets and the Linux
# stand-ins stay on Linux.

add_subdirectory(src/base)
add_subdirectory(src/settings)
add_subdirectory(src/link)
add_subdirectory(src/commands)
add_subdirectory(src/firmware)
add_subdirectory(src/sequences)

if(FISCAL_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
