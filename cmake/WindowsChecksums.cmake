# Run by cpack once the installer is made (CPACK_POST_BUILD_SCRIPTS): the
# files are not signed, so SHA256SUMS beside the installer gives the SHA-256
# of the installer and of lumvara.exe as the installer puts it in place
# (stripped, so not the build's own), in the form `sha256sum -c` reads.
# The packages are still in cpack's own directory here; they are copied to
# CPACK_PACKAGE_DIRECTORY next.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    set(directory ${CPACK_PACKAGE_DIRECTORY})
    get_filename_component(name ${package} NAME)
    file(SHA256 ${package} package_sum)
    file(SHA256 ${CPACK_TEMPORARY_DIRECTORY}/lumvara.exe exe_sum)
    file(WRITE ${directory}/SHA256SUMS "${package_sum}  ${name}\n${exe_sum}  lumvara.exe\n")
    message(STATUS "SHA-256 sums: ${directory}/SHA256SUMS")
endforeach()
