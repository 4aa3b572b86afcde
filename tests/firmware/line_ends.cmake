# The sketch's bytes must not depend on the checkout: Git for Windows with core.autocrlf writes
# text as CR LF, and the program would then write the sketch with CR CR LF.
# Run as: cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch> -P line_ends.cmake
cmake_minimum_required(VERSION 3.16)
include(${SOURCE_DIR}/cmake/lf_text.cmake)

# What the build embeds from a CR LF checkout is LF text.
file(MAKE_DIRECTORY ${WORK_DIR})
file(READ ${SOURCE_DIR}/firmware/servo_firmware.ino sketch)
string(REPLACE "\r\n" "\n" lf_sketch "${sketch}")
string(REPLACE "\n" "\r\n" crlf_sketch "${lf_sketch}")
foreach(form lf crlf)
    file(WRITE ${WORK_DIR}/${form}.ino "${${form}_sketch}")
    kestrium_lf_copy(${WORK_DIR}/${form}.ino ${WORK_DIR}/${form}-embedded.ino)
    file(READ ${WORK_DIR}/${form}-embedded.ino embedded)
    if(NOT embedded STREQUAL lf_sketch)
        message(FATAL_ERROR "a ${form} checkout embeds other bytes than the LF sketch")
    endif()
endforeach()

# A checkout that converts line ends leaves the sketch alone.
find_program(GIT git)
if(GIT AND EXISTS ${SOURCE_DIR}/.git)
    foreach(file firmware/servo_firmware.ino)
        execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} check-attr text eol -- ${file}
            OUTPUT_VARIABLE attributes RESULT_VARIABLE status)
        if(NOT status EQUAL 0 OR NOT attributes MATCHES "eol: lf")
            message(FATAL_ERROR "${file} has no LF line ends pinned in .gitattributes:\n${attributes}")
        endif()
    endforeach()
else()
    message(STATUS "not a git checkout: attributes not checked")
endif()
