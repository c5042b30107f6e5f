# The Windows build, cross-compiled with MinGW against the Qt that scripts/windows/install-qt
# builds (the windows preset): the libraries, the program and the tests that make sense there.
# The Debian packaging, the pseudo-terminal tests, the benchmarks, the fuzz targets and the
# printer stand-in (a pseudo-terminal of its own) stay on Linux; under Wine the Linux stand-in
# plays the printer on a pseudo-terminal mapped to a COM port.

# What a program of the build needs beside it to start: Qt's and MinGW's DLLs, the platform
# and style plugins, and for the offscreen platform of the tests a font in lib/fonts (where it
# looks on Windows). Copied into build-windows/bin and build-windows/tests, so that the programs
# there run under Wine as they are; scripts/windows/package picks the program's own set.
set(FISCAL_MINGW_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(path "${path}" REALPATH)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "MinGW's ${dll} was not found (${path}): run scripts/windows/install-qt")
  endif()
  list(APPEND FISCAL_MINGW_DLLS "${path}")
endforeach()
set(FISCAL_TEST_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)

function(fiscal_windows_runtime target directory)
  set(copies)
  foreach(module Core Gui Widgets Network Test)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different
      $<TARGET_FILE:Qt6::${module}> ${directory}/)
  endforeach()
  foreach(dll ${FISCAL_MINGW_DLLS})
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dll} ${directory}/)
  endforeach()
  foreach(plugin QWindowsIntegrationPlugin QOffscreenIntegrationPlugin)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different
      $<TARGET_FILE:Qt6::${plugin}> ${directory}/platforms/)
  endforeach()
  list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different
    $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> ${directory}/styles/)
  if(EXISTS ${FISCAL_TEST_FONT})
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different ${FISCAL_TEST_FONT}
      ${directory}/lib/fonts/)
  endif()
  add_custom_target(${target} ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}/platforms ${directory}/styles
      ${directory}/lib/fonts
    ${copies}
    COMMENT "Qt's and MinGW's DLLs and plugins into ${directory}"
    VERBATIM)
endfunction()
fiscal_windows_runtime(fiscal_windows_runtime_bin ${CMAKE_BINARY_DIR}/bin)

# The icon's files, made below; the program file carries the Windows icon (src/app).
set(FISCAL_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/fiscal-console.svg)
set(FISCAL_ICON_PNG ${CMAKE_BINARY_DIR}/packaging/fiscal-console.png)
set(FISCAL_ICON_ICO ${CMAKE_BINARY_DIR}/packaging/fiscal-console.ico)

add_subdirectory(src/base)
add_subdirectory(src/settings)
add_subdirectory(src/link)
add_subdirectory(src/commands)
add_subdirectory(src/firmware)
add_subdirectory(src/provisioning)
add_subdirectory(src/history)
add_subdirectory(src/sequences)
add_subdirectory(src/sequencerun)
add_subdirectory(src/cli)
add_subdirectory(src/flows)
add_subdirectory(src/widgets)
add_subdirectory(src/app)
add_dependencies(fiscal-console fiscal_windows_runtime_bin)

# The icon is drawn from the SVG by a program of the build machine (packaging/host-tools),
# built against Debian's Qt: a Windows icon for the program file and the installer, and the
# PNG the window shows.
include(ExternalProject)
ExternalProject_Add(fiscal_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging/host-tools
  BINARY_DIR ${CMAKE_BINARY_DIR}/host-tools
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE= -DCMAKE_PREFIX_PATH=/usr
  CMAKE_CACHE_ARGS -DCMAKE_CXX_COMPILER:FILEPATH=/usr/bin/c++
  INSTALL_COMMAND ""
  BUILD_ALWAYS OFF
  BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/host-tools/fiscal-render-icon)
add_custom_command(
  OUTPUT ${FISCAL_ICON_PNG} ${FISCAL_ICON_ICO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${CMAKE_BINARY_DIR}/host-tools/fiscal-render-icon ${FISCAL_ICON_SVG} ${FISCAL_ICON_PNG} 256
  COMMAND ${CMAKE_BINARY_DIR}/host-tools/fiscal-render-icon ${FISCAL_ICON_SVG} ${FISCAL_ICON_ICO} 256
  DEPENDS fiscal_host_tools ${FISCAL_ICON_SVG}
  COMMENT "Rendering the application icon (PNG and Windows icon)"
  VERBATIM)
add_custom_target(fiscal_windows_icon ALL DEPENDS ${FISCAL_ICON_PNG} ${FISCAL_ICON_ICO})
qt_add_resources(fiscal-console fiscal_icon_resource
  PREFIX /icons BASE ${CMAKE_BINARY_DIR}/packaging FILES ${FISCAL_ICON_PNG})
add_dependencies(fiscal-console fiscal_windows_icon)

if(FISCAL_BUILD_TESTS)
  enable_testing()
  fiscal_windows_runtime(fiscal_windows_runtime_tests ${CMAKE_BINARY_DIR}/tests)
  add_subdirectory(tests/windows)
  # The test-only plugin through which scripts/windows/e2e presses the window under Wine
  # (-plugin fiscal-test-driver:tcp:PORT, the plugin in generic/ beside the program).
  set(FISCAL_TEST_PLUGIN_DIR ${CMAKE_BINARY_DIR}/tests/plugins)
  add_subdirectory(tests/driver)
endif()
