# Turns the .ino into the .cpp the Arduino tools would compile: Arduino.h first, then the sketch,
# with a #line so that errors point at the .ino.
file(READ "${SKETCH}" body)
get_filename_component(name "${SKETCH}" NAME)
file(WRITE "${OUTPUT}" "#include <Arduino.h>\n#line 1 \"${name}\"\n${body}")
