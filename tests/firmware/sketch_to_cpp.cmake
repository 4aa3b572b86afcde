# Turns the .ino into the .cpp the Arduino tools would compile: Arduino.h first, then the sketch,
# with a #line so that errors point at the .ino. Rewritten only when it changes.
file(READ "${SKETCH}" body)
get_filename_component(name "${SKETCH}" NAME)
set(text "#include <Arduino.h>\n#line 1 \"${name}\"\n${body}")
set(old "")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()
