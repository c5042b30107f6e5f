# What `cmake --install` puts next to the console, and the Debian package made from it with
# `cpack -G DEB`. Included from the top-level CMakeLists.txt after the console target exists;
# the printer and provisioning stand-ins, the tests and the benchmarks are not installed.

# The PNG icon is drawn from the SVG at build time, so that the drawing exists only once.
add_executable(fiscal-render-icon ${CMAKE_CURRENT_LIST_DIR}/render_icon.cpp)
target_link_libraries(fiscal-render-icon PRIVATE Qt6::Gui)
# fiscal_warnings would also bring the sanitizers of an instrumented build into a program that
# only runs during the build.
target_compile_options(fiscal-render-icon PRIVATE -Wall -Wextra -Wpedantic)
set_target_properties(fiscal-render-icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)

set(FISCAL_ICON_SVG ${CMAKE_CURRENT_LIST_DIR}/fiscal-console.svg)
set(FISCAL_ICON_PNG ${CMAKE_BINARY_DIR}/packaging/fiscal-console.png)
add_custom_command(
  OUTPUT ${FISCAL_ICON_PNG}
  COMMAND fiscal-render-icon ${FISCAL_ICON_SVG} ${FISCAL_ICON_PNG} 256
  DEPENDS fiscal-render-icon ${FISCAL_ICON_SVG}
  COMMENT "Rendering the 256x256 application icon"
  VERBATIM)
add_custom_target(fiscal_icon ALL DEPENDS ${FISCAL_ICON_PNG})

# The console links only system libraries: the $ORIGIN search path that Qt's project setup
# gives installed programs would only make the packaged binary look in /usr/bin and /usr/lib.
set_target_properties(fiscal-console PROPERTIES INSTALL_RPATH "")

# The desktop entry and the AppStream metadata that software centres list the console from are
# both named after the component's id.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/fiscal-console.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${FISCAL_DESKTOP_ID}.desktop)
configure_file(${CMAKE_CURRENT_LIST_DIR}/fiscal-console.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${FISCAL_DESKTOP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${FISCAL_DESKTOP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${FISCAL_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${FISCAL_ICON_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

# The window's icon when the installed theme has none (a build run from the source tree).
qt_add_resources(fiscal-console fiscal_icon_resource
  PREFIX /icons BASE ${CMAKE_BINARY_DIR}/packaging FILES ${FISCAL_ICON_PNG})
add_dependencies(fiscal-console fiscal_icon)

# Documentation as Debian lays it out: the users' README and its Spanish LEAME (not the source
# tree's), the machine-readable copyright, the changelog and the manual pages (English, and
# Spanish under man/es) compressed with gzip -9n, and an example settings file.
set(FISCAL_DOC_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
set(FISCAL_MAN_GZ ${CMAKE_BINARY_DIR}/packaging/fiscal-console.1.gz)
set(FISCAL_MAN_ES ${CMAKE_CURRENT_LIST_DIR}/man/es/fiscal-console.1)
set(FISCAL_MAN_ES_GZ ${CMAKE_BINARY_DIR}/packaging/es/fiscal-console.1.gz)
add_custom_command(
  OUTPUT ${FISCAL_DOC_GZ}
  COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian > ${FISCAL_DOC_GZ}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian)
add_custom_command(
  OUTPUT ${FISCAL_MAN_GZ}
  COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/fiscal-console.1 > ${FISCAL_MAN_GZ}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fiscal-console.1)
add_custom_command(
  OUTPUT ${FISCAL_MAN_ES_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/es
  COMMAND gzip -9n -c ${FISCAL_MAN_ES} > ${FISCAL_MAN_ES_GZ}
  DEPENDS ${FISCAL_MAN_ES})
add_custom_target(fiscal_docs ALL DEPENDS ${FISCAL_DOC_GZ} ${FISCAL_MAN_GZ} ${FISCAL_MAN_ES_GZ})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/README.installed
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/LEAME.installed
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME LEAME)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${FISCAL_DOC_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/fiscal-console.conf.example
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples RENAME fiscal-console.conf)
install(FILES ${FISCAL_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${FISCAL_MAN_ES_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/es/man1)
# What lintian reports and we accept, each with its reason.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME fiscal-console)
# Access to the network module in its programming mode for the user at the seat; udev reads
# /usr/lib/udev/rules.d (not a multiarch library directory).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/70-fiscal-console-dfu.rules DESTINATION lib/udev/rules.d)

# The Debian package: fiscal-console_<version>-<release>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fiscal-console)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "fiscal-console")
set(CPACK_PACKAGE_CONTACT "fiscal-console maintainers <maintainers@fiscal-console.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Operator console for a fiscal receipt printer on a serial port")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories of the package are 0755 whatever the umask of the machine that builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The Qt runtime packages (and the C and C++ runtimes) come from what the program links, and
# are added to these: Qt's translations, which give Qt's own dialogs and buttons their Spanish.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# "Actualizar FW" runs Debian's dfu-util; the rest of the console works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS dfu-util)
# CPack puts the summary first and indents and wraps the rest as the control file needs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A technician's tool for a fiscal printer: open a serial port, press a
button for any command of the printer's framed protocol (documents, reports,
queries, cheques, configuration, network module) and follow every frame sent
and every byte received in readable form. It also fetches the printer's
communication password from the provisioning service and updates the network
module's firmware.

Consola de operador para impresoras fiscales por puerto serie: envía cada
comando del protocolo de la impresora y muestra el tráfico en forma legible.")

include(CPack)
