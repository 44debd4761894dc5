# Completes each package's staging tree as Debian's helpers would: the copyright file, the
# changelog and every manual page compressed with gzip -9n (no name, no time stamp, so that
# the package is the same from build to build).
set(dir ${CPACK_TESSARIX_PACKAGING_DIR})
file(STRINGS ${dir}/changelog head LIMIT_COUNT 1)
if(NOT head MATCHES "^tessarix \\(${CPACK_PACKAGE_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog: the first entry is not version "
        "${CPACK_PACKAGE_VERSION}: ${head}")
endif()

function(gzip_n file)
    execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip -9n ${file} failed")
    endif()
endfunction()

set(read_only OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(pair ${CPACK_TESSARIX_PACKAGES})
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 component)
    list(GET pair 1 package)
    set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
    if(NOT IS_DIRECTORY ${root})
        continue()
    endif()
    set(doc ${root}/share/doc/${package})
    file(COPY ${dir}/copyright ${dir}/changelog DESTINATION ${doc} FILE_PERMISSIONS ${read_only})
    gzip_n(${doc}/changelog)
    file(GLOB_RECURSE pages ${root}/share/man/*.[1-9])
    foreach(page ${pages})
        gzip_n(${page})
    endforeach()
endforeach()
