# The Debian package: what `cmake --install` puts in place, under /usr, with the documents
# Debian asks of every package. `cpack -G DEB` in the build folder makes it.
set(KORVANE_MAINTAINER "The Korvane developers <developers@korvane.example>"
    CACHE STRING "Maintainer of the Debian package")

set(korvane_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/korvane)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_target(korvane_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${korvane_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Korvane developers")
set(CPACK_PACKAGE_CONTACT ${KORVANE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "create files of an exact size with chosen content")
set(CPACK_PACKAGE_DESCRIPTION
    "Korvane creates one file of an exact size with the content of your choice:\n"
    "undefined (only the length is set), one fill byte, pseudo-random bytes (on\n"
    "request printable characters only), or an input file repeated end to end. On\n"
    "request the file is cut into records of fixed length carrying a zero-padded\n"
    "sequence number, a CR LF line end, or both.\n"
    "\n"
    "The package holds the window program korvane (Qt 6, Japanese texts, files up to\n"
    "2 GiB) and the command-line program korvane-cli, which writes the same files at\n"
    "any size the file system holds, to a pipe as well, and verifies a file against\n"
    "the options that made it.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvane.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's Japanese face: without it its texts fall back to a face of other metrics.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
