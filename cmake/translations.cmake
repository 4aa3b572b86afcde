# kestrium_translations(target): builds translations/kestrium_*.ts to .qm files with lrelease and
# compiles them into target's resources under :/translations/, so that every package carries
# them. lrelease runs on the build machine, also when the program is cross-compiled for Windows:
# KESTRIUM_LRELEASE names it, by default the host's own.

include(${CMAKE_CURRENT_LIST_DIR}/generated_resources.cmake)

if(CMAKE_CROSSCOMPILING)
    # The target's Qt has no tools that run here; the host's lrelease writes the same files.
    find_program(KESTRIUM_LRELEASE NAMES lrelease lrelease-qt5 NO_CMAKE_FIND_ROOT_PATH
        DOC "lrelease of the build machine, which builds the translations")
else()
    find_program(KESTRIUM_LRELEASE NAMES lrelease lrelease-qt5
        HINTS ${Qt5_DIR}/../../../bin
        DOC "lrelease of the build machine, which builds the translations")
endif()
if(NOT KESTRIUM_LRELEASE)
    message(FATAL_ERROR "The translations are built by lrelease, which is not here: install "
        "qttools5-dev-tools (scripts/install-deps.sh run), or name it in KESTRIUM_LRELEASE")
endif()

function(kestrium_translations target)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/translations/kestrium_*.ts)
    set(tree ${CMAKE_CURRENT_BINARY_DIR}/translations)
    set(entries "")
    set(outputs "")
    foreach(ts IN LISTS sources)
        get_filename_component(name ${ts} NAME_WE)
        set(qm ${tree}/${name}.qm)
        add_custom_command(OUTPUT ${qm}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${tree}
            COMMAND ${KESTRIUM_LRELEASE} -silent ${ts} -qm ${qm}
            DEPENDS ${ts}
            COMMENT "Building the translation ${name}.qm"
            VERBATIM)
        list(APPEND outputs ${qm})
        string(APPEND entries "        <file alias=\"${name}.qm\">${qm}</file>\n")
    endforeach()
    kestrium_add_generated_resources(${target} /translations ${tree}/translations.qrc "${entries}"
        DEPENDS ${outputs})
endfunction()
