# Install rules and the package files another project finds the library by: libkeel.so with
# its SONAME, the public headers, keel-host, a CMake package (Keel::keel) and keel.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(keel PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(keel-host PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

# Public headers are every header outside internal/ that is not test support. A template in a
# public header may still include an internal one; those few go along, or an installed header
# would not compile.
file(GLOB_RECURSE all_headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/keel/*.h)
set(public_headers)
foreach(header IN LISTS all_headers)
  if(NOT header MATCHES "/internal/" AND NOT header MATCHES "_testing\\.h$"
     AND NOT header MATCHES "/testing/")
    list(APPEND public_headers ${header})
  endif()
endforeach()
set(pending ${public_headers})
set(installed_headers ${public_headers})
while(pending)
  list(POP_FRONT pending header)
  file(STRINGS ${PROJECT_SOURCE_DIR}/${header} include_lines REGEX "^#include \"keel/.*\"")
  foreach(line IN LISTS include_lines)
    string(REGEX REPLACE "^#include \"(keel/[^\"]+)\".*" "\\1" included "${line}")
    if(NOT included IN_LIST installed_headers AND EXISTS ${PROJECT_SOURCE_DIR}/${included})
      list(APPEND installed_headers ${included})
      list(APPEND pending ${included})
    endif()
  endforeach()
endwhile()
foreach(header IN LISTS installed_headers)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder}
          COMPONENT development)
endforeach()

install(TARGETS keel EXPORT KeelTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS keel-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Keel)
install(EXPORT KeelTargets NAMESPACE Keel:: DESTINATION ${package_dir} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KeelConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/KeelConfig.cmake
                              INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KeelConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KeelConfig.cmake ${PROJECT_BINARY_DIR}/KeelConfigVersion.cmake
        DESTINATION ${package_dir} COMPONENT development)

configure_file(${PROJECT_SOURCE_DIR}/cmake/keel.pc.in ${PROJECT_BINARY_DIR}/keel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/keel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
