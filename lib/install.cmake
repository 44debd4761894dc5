# The installed library: libtessarix.so.0 (component lib, package libtessarix0), and the
# headers, libtessarix.so, libtessarix.a, tessarix.pc and the CMake package (component dev,
# package libtessarix-dev). Everything found through them is found relative to where it is
# installed, so that an installed tree may be moved.
install(TARGETS tessarix_shared EXPORT tessarix_targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_SKIP)
install(TARGETS tessarix_shared EXPORT tessarix_targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev NAMELINK_ONLY)
install(TARGETS tessarix_api EXPORT tessarix_static_targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/include/tessarix.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/include/tessarix/tessarix.hpp
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessarix COMPONENT dev)

# tessarix.pc finds the prefix from its own folder: ${pcfiledir} is LIBDIR/pkgconfig.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_to_prefix /prefix/${pc_dir} /prefix)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/tessarix.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tessarix.pc
    @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tessarix.pc DESTINATION ${pc_dir} COMPONENT dev)

# find_package(tessarix CONFIG): tessarix::tessarix, the shared library, and
# tessarix::tessarix_static.
set_target_properties(tessarix_shared PROPERTIES EXPORT_NAME tessarix)
set_target_properties(tessarix_api PROPERTIES EXPORT_NAME tessarix_static)
set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tessarix)
install(EXPORT tessarix_targets NAMESPACE tessarix:: DESTINATION ${cmake_dir}
    FILE tessarix-targets.cmake COMPONENT dev)
install(EXPORT tessarix_static_targets NAMESPACE tessarix:: DESTINATION ${cmake_dir}
    FILE tessarix-static-targets.cmake COMPONENT dev)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tessarix-config-version.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tessarix-config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/tessarix-config-version.cmake DESTINATION ${cmake_dir}
    COMPONENT dev)
