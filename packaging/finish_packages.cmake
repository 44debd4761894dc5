# Completes each package's staging tree as Debian's helpers would: the copyright file, the
# changelog, every manual page compressed with gzip -9n (no name, no time stamp, so that
# the package is the same from build to build), and the compilers' notes (.comment, .note)
# taken out of the programs and the module, which are already stripped.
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
    file(GLOB binaries ${root}/bin/*)
    file(GLOB_RECURSE modules ${root}/lib/*.so ${root}/lib/*.so.*)
    foreach(binary ${binaries} ${modules})
        if(IS_SYMLINK ${binary})
            continue()  # libtessarix.so: its file is in another package
        endif()
        execute_process(COMMAND ${CPACK_TESSARIX_STRIP} --remove-section=.comment
            --remove-section=.note ${binary} RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "strip ${binary} failed")
        endif()
    endforeach()
    # The static library's objects hold machine code and the link-time optimiser's own form
    # beside it: the package keeps the machine code, as Debian's static libraries do.
    file(GLOB_RECURSE archives ${root}/lib/*.a)
    foreach(archive ${archives})
        execute_process(COMMAND ${CPACK_TESSARIX_STRIP} --strip-debug --remove-section=.comment
            --remove-section=.note --remove-section=.gnu.lto_* --remove-section=.gnu.debuglto_*
            ${archive} RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "strip ${archive} failed")
        endif()
    endforeach()
    file(GLOB_RECURSE pages ${root}/share/man/*.[1-9])
    foreach(page ${pages})
        gzip_n(${page})
    endforeach()
endforeach()
