# Every install rule: the program with its pictures, board list and example sequences in one
# directory, a link to it on the search path, and on Linux the menu entry and the theme icon.
# `cmake --install` and the Debian package (cmake/packaging.cmake) both follow these.

install(TARGETS kestrium RUNTIME DESTINATION ${KESTRIUM_INSTALL_DIR})
# Beside the program, as in the build tree: the program looks for them there.
foreach(file IN LISTS KESTRIUM_RESOURCES)
    get_filename_component(subdir ${file} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${file} DESTINATION ${KESTRIUM_INSTALL_DIR}/${subdir})
endforeach()

if(UNIX)
    # A link on the search path; the program still finds its files beside the real executable.
    install(CODE "
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        file(CREATE_LINK ../${KESTRIUM_INSTALL_DIR}/kestrium
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kestrium\" SYMBOLIC)
    ")
endif()

if(UNIX AND NOT APPLE)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/kestrium.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    # The menu entry names its icon "kestrium"; the theme looks it up by that name.
    install(FILES ${PROJECT_SOURCE_DIR}/media/images/logo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME kestrium.svg)
endif()
