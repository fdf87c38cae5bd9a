# Writes OUT, a header defining ANTICHESS_DESCRIBE as the `git describe` of
# the folder SOURCE (empty without git or outside a repository), and
# leaves it untouched when that did not change. Run by the build
# (cmake -DSOURCE=... -DOUT=... -P describe.cmake).
execute_process(
  COMMAND git describe --always --tags --dirty
  WORKING_DIRECTORY ${SOURCE}
  OUTPUT_VARIABLE described
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET
  RESULT_VARIABLE failed)
if(failed OR NOT described MATCHES "^[-A-Za-z0-9_.+]+$")
  set(described "")
endif()
set(text "// Made by scripts/describe.cmake.\n#define ANTICHESS_DESCRIBE \"${described}\"\n")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
