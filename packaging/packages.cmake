# The Debian packages of `make package`: tessarix (programs, manual pages, chart),
# libtessarix0 and libtessarix-dev (the library), and python3-tessarix (the module), one for
# each install component.
#
# Every install rule names one of these components; a file of any other is in no package:
#   tessarix  the programs, their manual pages and their documentation
#   lib       libtessarix.so.0
#   dev       the headers, libtessarix.so, libtessarix.a, tessarix.pc, the CMake package
#   python    the Python package: its extension, Python files and stubs
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tessarix lib dev)
if(TARGET tessarix_python)
    list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_PACKAGE_NAME tessarix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(TESSARIX_MAINTAINER "tessarix developers <developers@tessarix.org>"
    CACHE STRING "Maintainer field of the packages, as in packaging/changelog")
set(CPACK_PACKAGE_CONTACT ${TESSARIX_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_TESSARIX_PACKAGE_NAME tessarix)
set(CPACK_DEBIAN_TESSARIX_PACKAGE_SECTION text)
set(CPACK_COMPONENT_TESSARIX_DESCRIPTION "Beta Code to UTF-8 converter for polytonic Greek
tessarix is a filter that converts Beta Code, the ASCII transliteration of
polytonic Greek with codes for Latin, Coptic and Hebrew passages, into
Unicode text encoded as UTF-8. It is exact to the byte and fast.
.
This package holds the programs, their manual pages and the code chart.")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libtessarix0)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # the shlibs file of the one package with a library
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The ldconfig trigger, as debhelper adds it; the maintainer scripts that CPack writes to call
# ldconfig themselves are taken out again, and the symbols file added, by
# repack_library.cmake once the package is made.
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/triggers)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_LIB_DESCRIPTION "Beta Code to Unicode conversion library
libtessarix converts Beta Code, the ASCII transliteration of polytonic Greek
with codes for Latin, Coptic and Hebrew passages, into Unicode text encoded as
UTF-8 and back, and finds the places where Beta Code will probably not convert
as its typist meant. It is the core of the tessarix programs.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtessarix-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "libtessarix0 (= ${PROJECT_VERSION}), libutf8proc-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Beta Code to Unicode conversion library (development files)
libtessarix converts Beta Code, the ASCII transliteration of polytonic Greek
with codes for Latin, Coptic and Hebrew passages, into Unicode text encoded as
UTF-8 and back, and finds the places where Beta Code will probably not convert
as its typist meant.
.
This package holds the C and C++ headers, the static library, the pkg-config
file and the CMake package.")

# The module is built for one version of Python 3, which its name carries
# (tessarix.cpython-311-...so): dh_python3 would depend on that version the same way.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-tessarix)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
if(TARGET tessarix_python)
    math(EXPR python_next_minor "${TESSARIX_PYTHON_MINOR} + 1")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "python3 (>= 3.${TESSARIX_PYTHON_MINOR}~), python3 (<< 3.${python_next_minor})")
endif()
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Beta Code to Unicode conversion for Python 3
The package tessarix converts Beta Code, the ASCII transliteration of
polytonic Greek with codes for Latin, Coptic and Hebrew passages, into
Unicode and back, with the converter of the tessarix program: to_unicode()
takes a str or bytes and gives exactly what the program writes.")
# Its Python files are byte-compiled on installation and cleaned before removal, as Debian's
# Python packages are.
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/python3-tessarix/postinst
    ${CMAKE_CURRENT_LIST_DIR}/python3-tessarix/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Run after the components are installed into the staging tree: what Debian's helpers would
# add (copyright, changelog, compressed manual pages).
set(CPACK_TESSARIX_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_TESSARIX_STRIP ${CMAKE_STRIP})
set(CPACK_TESSARIX_PACKAGES
    "tessarix=tessarix;lib=libtessarix0;dev=libtessarix-dev;python=python3-tessarix")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/finish_packages.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/repack_library.cmake)
include(CPack)
