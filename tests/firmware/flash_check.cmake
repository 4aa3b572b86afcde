# Runs sim_harness with ARGS and --flash-out, then checks the flash it wrote: 32 KiB, the
# application area [0, 0x7E00) erased or not as APP says (blank|programmed), the boot section
# as BOOT says (blank|programmed).
# cmake -DHARNESS=... -DARGS="a;b" -DOUT=file -DAPP=blank -DBOOT=programmed -P flash_check.cmake
file(REMOVE ${OUT})
execute_process(COMMAND ${HARNESS} ${ARGS} --flash-out ${OUT} RESULT_VARIABLE result
                OUTPUT_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "sim_harness failed (${result}):\n${output}")
endif()
if(NOT output MATCHES "FLASH ")
    message(FATAL_ERROR "sim_harness did not say it wrote the flash:\n${output}")
endif()
file(SIZE ${OUT} size)
if(NOT size EQUAL 32768)
    message(FATAL_ERROR "the flash file holds ${size} bytes, not 32768")
endif()

# region(out offset length): "blank" when every byte is FF, else "programmed".
function(region out offset length)
    file(READ ${OUT} bytes OFFSET ${offset} LIMIT ${length} HEX)
    string(REGEX REPLACE "f" "" rest "${bytes}")
    if(rest STREQUAL "")
        set(${out} blank PARENT_SCOPE)
    else()
        set(${out} programmed PARENT_SCOPE)
    endif()
endfunction()

region(app 0 32256)
region(boot 32256 512)
if(NOT app STREQUAL APP OR NOT boot STREQUAL BOOT)
    message(FATAL_ERROR "application ${app}, boot section ${boot}; expected ${APP} and ${BOOT}")
endif()
message(STATUS "application ${app}, boot section ${boot}")
