# kestrium_user_guide(target): compiles the user guide into target's resources, under
# :/guide/ with the paths it has in the source tree: docs/user-guide.ru.html, converted from
# docs/user-guide.ru.md at build time by Python-Markdown (scripts/guide_html.py), and every
# picture the guide names. The help window shows it, so every package carries the guide.

include(${CMAKE_CURRENT_LIST_DIR}/generated_resources.cmake)

# A Python 3 that has Python-Markdown (Debian's python3-markdown): the one set in
# KESTRIUM_PYTHON, else the first on the search path or of the system that can import it.
function(kestrium_find_markdown_python)
    if(KESTRIUM_PYTHON)
        set(candidates ${KESTRIUM_PYTHON})
    else()
        find_package(Python3 COMPONENTS Interpreter QUIET)
        set(candidates ${Python3_EXECUTABLE})
        foreach(dir "" /usr/bin /usr/local/bin)
            unset(python CACHE)
            if(dir)
                find_program(python NAMES python3 PATHS ${dir} NO_DEFAULT_PATH)
            else()
                find_program(python NAMES python3 python)
            endif()
            if(python)
                list(APPEND candidates ${python})
            endif()
            unset(python CACHE)
        endforeach()
    endif()
    foreach(python IN LISTS candidates)
        execute_process(COMMAND ${python} -c "import markdown"
            RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
        if(NOT failed)
            set(KESTRIUM_PYTHON ${python} CACHE FILEPATH
                "Python 3 with Python-Markdown, for the user guide of the help window" FORCE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "The help window's guide is converted by Python-Markdown, and no Python 3 "
        "here has it: install python3-markdown (scripts/install-deps.sh run), or name a Python "
        "that has it in KESTRIUM_PYTHON")
endfunction()

function(kestrium_user_guide target)
    kestrium_find_markdown_python()
    set(guide ${PROJECT_SOURCE_DIR}/docs/user-guide.ru.md)
    set(tree ${CMAKE_CURRENT_BINARY_DIR}/guide)
    set(page ${tree}/docs/user-guide.ru.html)
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${tree}/docs
        COMMAND ${KESTRIUM_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/guide_html.py ${guide} ${page}
        DEPENDS ${guide} ${PROJECT_SOURCE_DIR}/scripts/guide_html.py
        COMMENT "Converting the user guide for the help window"
        VERBATIM)

    # The pictures are those the guide names, read again whenever it changes.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${guide})
    file(READ ${guide} text)
    string(REGEX MATCHALL "!\\[[^]]*\\]\\([^)# ]+\\)" pictures "${text}")
    set(entries "        <file alias=\"docs/user-guide.ru.html\">${page}</file>\n")
    set(seen "")
    foreach(picture IN LISTS pictures)
        string(REGEX REPLACE "^.*\\(([^)]+)\\)$" "\\1" path "${picture}")
        get_filename_component(file ${PROJECT_SOURCE_DIR}/docs/${path} ABSOLUTE)
        file(RELATIVE_PATH alias ${PROJECT_SOURCE_DIR} ${file})
        if(alias IN_LIST seen OR NOT EXISTS ${file})
            # A picture that is not there is the guide test's to report.
            continue()
        endif()
        list(APPEND seen ${alias})
        string(APPEND entries "        <file alias=\"${alias}\">${file}</file>\n")
    endforeach()
    kestrium_add_generated_resources(${target} /guide ${tree}/guide.qrc "${entries}")
endfunction()
