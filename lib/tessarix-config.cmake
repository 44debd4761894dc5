# The CMake package of libtessarix: tessarix::tessarix (the shared library) and
# tessarix::tessarix_static (the static one, which needs utf8proc from pkg-config).
include(CMakeFindDependencyMacro)
include(${CMAKE_CURRENT_LIST_DIR}/tessarix-targets.cmake)
if(NOT TARGET PkgConfig::UTF8PROC)
    find_dependency(PkgConfig)
    pkg_check_modules(UTF8PROC QUIET IMPORTED_TARGET libutf8proc)
endif()
if(TARGET PkgConfig::UTF8PROC)
    include(${CMAKE_CURRENT_LIST_DIR}/tessarix-static-targets.cmake)
endif()
