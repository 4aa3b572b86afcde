# Configures the project as a machine with only the run packages would: every tool that only the
# firmware, end-to-end and package tests need is pointed at a path that does not exist. The
# configure must succeed, say in one status line each which tests it skips and what is missing,
# and still set up the unit tests.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DGENERATOR=... -P configure_without_test_tools.cmake
file(REMOVE_RECURSE ${BINARY_DIR})
set(absent ${BINARY_DIR}/absent)
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
        -DAVR_GXX=${absent}/avr-g++ -DAVR_GCC=${absent}/avr-gcc -DAVR_SIZE=${absent}/avr-size
        -DAVR_LIBC_INCLUDE_DIR=${absent}/include -DSIMAVR_INCLUDE_DIR=${absent}/include
        -DSIMAVR_LIBRARY=${absent}/libsimavr.so -DARDUINO_AVR_DIR=${absent}/avr
        -DDPKG_SHLIBDEPS=${absent}/dpkg-shlibdeps
        -DDESKTOP_FILE_VALIDATE=${absent}/desktop-file-validate
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "configure failed (${status}):\n${output}\n${errors}")
endif()

set(expected
    "Firmware tests skipped: avr-g\\+\\+ \\(gcc-avr\\), avr-gcc \\(gcc-avr\\), avr-size \\(binutils-avr\\), avr/io.h \\(avr-libc\\), sim_avr.h \\(libsimavr-dev\\), libsimavr \\(libsimavr-dev\\), the Arduino AVR core in [^ ]+ \\(arduino-core-avr\\) not found"
    "End-to-end tests skipped: "
    "Package tests skipped: dpkg-shlibdeps \\(dpkg-dev\\), desktop-file-validate \\(desktop-file-utils\\) not found")
foreach(line IN LISTS expected)
    if(NOT output MATCHES "-- ${line}")
        message(FATAL_ERROR "no status line matching \"${line}\" in:\n${output}")
    endif()
endforeach()

file(GLOB_RECURSE test_files ${BINARY_DIR}/CTestTestfile.cmake)
set(tests)
foreach(test_file IN LISTS test_files)
    file(READ ${test_file} text)
    string(APPEND tests "${text}")
endforeach()
if(NOT tests MATCHES "add_test\\(test_command_manager ")
    message(FATAL_ERROR "the unit tests were not set up:\n${tests}")
endif()
foreach(skipped firmware_boot_centres_all test_arm_link package_build)
    if(tests MATCHES "add_test\\(${skipped} ")
        message(FATAL_ERROR "${skipped} was set up though its tools are missing")
    endif()
endforeach()
file(REMOVE_RECURSE ${BINARY_DIR})
