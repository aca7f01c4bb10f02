# `cpack -G DEB` in the build tree: a Debian package of the installed tree.
set(CPACK_PACKAGE_NAME quenfit)
set(CPACK_PACKAGE_VENDOR "The Quenfit project")
set(CPACK_PACKAGE_CONTACT ${QUENFIT_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Windows CE ARM disassembler and patcher")
set(CPACK_PACKAGE_DESCRIPTION
    "Quenfit opens Windows CE programs built for ARM processors, shows their\n"
    "PE headers, sections and imports and their code as a disassembly listing,\n"
    "patches single instructions with a built-in assembler and uploads programs\n"
    "to a device. quenfit-cli does the same from scripts.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quenfit.example.org/")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# A Debian package lives in /usr whatever the build's own prefix; the
# programs find their help relative to themselves, so any prefix works.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped as Debian's own tools strip, the compiler's .comment notes too.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/StripPackaged.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries from dpkg-shlibdeps; the platform plugins are only recommended
# by Qt's GUI library, but without them no window opens.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "desktop-file-utils")

include(CPack)
