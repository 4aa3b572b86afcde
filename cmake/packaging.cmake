# The Debian package: `cpack -G DEB` in the build directory. It holds what the install rules of
# cmake/install.cmake put in place.

set(CPACK_PACKAGE_NAME kestrium)
set(CPACK_PACKAGE_VENDOR "Kestrium")
set(CPACK_PACKAGE_CONTACT "Kestrium developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_PACKAGE_DESCRIPTION "Moves the column, shoulders and grip of a four-servo arm through an
Arduino board on a serial port, records poses as commands, plays them back
and keeps them in a file, and uploads the board firmware with arduino-cli.")
# The libraries come from what the program links; the SVG plug-ins and Qt's Russian translation
# (the file dialog's words) are loaded at run time, so nothing that reads the binary would name
# them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5svg5, qttranslations5-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "arduino-cli")

include(CPack)
