# find_package(ko) from the unpacked release zip (this file is its
# cmake/ko-config.cmake): the imported target ko::ko, the ko.dll of the
# consumer's pointer size (x86/ or x64/) with its import library, MSVC's
# ko.lib or MinGW's libko.dll.a, and include/ with ko.h.
#
#   find_package(ko 1.2 REQUIRED)            # CMAKE_PREFIX_PATH or ko_DIR points here
#   target_link_libraries(app PRIVATE ko::ko)
#   # ko.dll beside the program:
#   add_custom_command(TARGET app POST_BUILD COMMAND ${CMAKE_COMMAND} -E copy
#     $<TARGET_RUNTIME_DLLS:app> $<TARGET_FILE_DIR:app> COMMAND_EXPAND_LISTS)

get_filename_component(_ko_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

if(NOT WIN32)
  set(ko_FOUND FALSE)
  set(ko_NOT_FOUND_MESSAGE "this package holds the Windows DLLs; on Linux, install the native build")
  return()
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_ko_arch x64)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_ko_arch x86)
else()
  set(ko_FOUND FALSE)
  set(ko_NOT_FOUND_MESSAGE "enable the C or C++ language before find_package(ko): its pointer size picks the DLL")
  return()
endif()
if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
  set(_ko_import_library ko.lib)
else()
  set(_ko_import_library libko.dll.a)
endif()

if(NOT TARGET ko::ko)
  add_library(ko::ko SHARED IMPORTED)
  set_target_properties(ko::ko PROPERTIES
    IMPORTED_LOCATION "${_ko_root}/${_ko_arch}/ko.dll"
    IMPORTED_IMPLIB "${_ko_root}/${_ko_arch}/${_ko_import_library}"
    INTERFACE_INCLUDE_DIRECTORIES "${_ko_root}/include")
endif()
unset(_ko_root)
unset(_ko_arch)
unset(_ko_import_library)
