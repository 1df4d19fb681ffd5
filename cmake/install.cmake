# `cmake --install` of the native build: the headers under include/ko (so
# that <windows.h> and <ko.h> come from there), libko and libkodevice with
# their versions, the ko tool and its manual page, a CMake package (find_package(ko) gives
# ko::ko) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(KO_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ko)

install(FILES src/core/ko.h src/device/include/windows.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ko)
install(TARGETS ko kodevice EXPORT ko-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ko_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Its manual page, with the version in its title.
configure_file(tools/ko.1.in ${CMAKE_BINARY_DIR}/ko.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/ko.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The tool finds the libraries beside it, wherever the tree is installed.
file(RELATIVE_PATH KO_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(ko_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${KO_BIN_TO_LIB}")
# libko finds libkodevice beside it, for any program that loads it: one that
# calls only the colour functions (the linker then drops libkodevice from
# it), Python's ctypes, Mono.
set_target_properties(ko kodevice PROPERTIES INSTALL_RPATH "$ORIGIN")

install(EXPORT ko-targets NAMESPACE ko:: DESTINATION ${KO_PACKAGE_DIR})
configure_package_config_file(cmake/package/ko-config.cmake.in ${CMAKE_BINARY_DIR}/package/ko-config.cmake
  INSTALL_DESTINATION ${KO_PACKAGE_DIR})
# 1.x serves any request for 1.y with y at most ours, and no 2.0.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/ko-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/ko-config.cmake ${CMAKE_BINARY_DIR}/package/ko-config-version.cmake
  DESTINATION ${KO_PACKAGE_DIR})

file(RELATIVE_PATH KO_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" KO_PC_TO_PREFIX "${KO_PC_TO_PREFIX}")
configure_file(cmake/package/ko.pc.in ${CMAKE_BINARY_DIR}/package/ko.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/ko.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
