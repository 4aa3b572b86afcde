# Desktop integration and the Debian package: `cpack -G DEB` in the build directory.
# The program and its resources keep the layout of the install rules in launcher/; the package
# adds a menu entry and the logo as the theme icon.

if(UNIX AND NOT APPLE)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/kestrium.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    # The menu entry names its icon "kestrium"; the theme looks it up by that name.
    install(FILES ${PROJECT_SOURCE_DIR}/media/images/logo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME kestrium.svg)
endif()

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
# The libraries come from what the program links; the SVG plug-ins are loaded at run time, so
# nothing that reads the binary would name them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5svg5")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "arduino-cli")

include(CPack)
