# The resource section of kestrium.exe on Windows: the program's icon (kestrium.ico, made from the
# logo at build time with rsvg-convert and icotool), a version resource and the application
# manifest. kestrium_windows_resources(target) adds them to target.
enable_language(RC)
find_program(KESTRIUM_RSVG_CONVERT rsvg-convert)
find_program(KESTRIUM_ICOTOOL icotool)
if(NOT KESTRIUM_RSVG_CONVERT OR NOT KESTRIUM_ICOTOOL)
    message(FATAL_ERROR "The Windows icon needs rsvg-convert (librsvg2-bin) and icotool (icoutils): "
        "scripts/install-deps.sh windows installs them")
endif()

function(kestrium_windows_resources target)
    set(ico ${CMAKE_BINARY_DIR}/kestrium.ico)
    set(sizes 16 20 24 32 40 48 64 256)
    set(pngs)
    foreach(size IN LISTS sizes)
        list(APPEND pngs ${CMAKE_BINARY_DIR}/icon/logo-${size}.png)
    endforeach()
    set(commands)
    foreach(size IN LISTS sizes)
        list(APPEND commands COMMAND ${KESTRIUM_RSVG_CONVERT} -w ${size} -h ${size} -a
            -o ${CMAKE_BINARY_DIR}/icon/logo-${size}.png ${PROJECT_SOURCE_DIR}/media/images/logo.svg)
    endforeach()
    # The 256 px image stays PNG inside the icon, as Windows Vista and later read it.
    list(REMOVE_AT pngs -1)
    add_custom_command(OUTPUT ${ico}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icon
        ${commands}
        COMMAND ${KESTRIUM_ICOTOOL} -c -o ${ico} ${pngs} -r ${CMAKE_BINARY_DIR}/icon/logo-256.png
        DEPENDS ${PROJECT_SOURCE_DIR}/media/images/logo.svg
        COMMENT "Making kestrium.ico from the logo"
        VERBATIM)

    set(KESTRIUM_ICO ${ico})
    set(KESTRIUM_MANIFEST ${CMAKE_BINARY_DIR}/kestrium.exe.manifest)
    string(REPLACE "." "," KESTRIUM_VERSION_COMMAS "${PROJECT_VERSION}.0")
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/kestrium.exe.manifest.in
        ${KESTRIUM_MANIFEST} @ONLY)
    set(rc ${CMAKE_BINARY_DIR}/kestrium.rc)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/kestrium.rc.in ${rc} @ONLY)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${ico};${KESTRIUM_MANIFEST}")
    target_sources(${target} PRIVATE ${rc} ${ico})
endfunction()
