# Writes the version header: the release from the project, and for a build from a git checkout
# the commit it was built from. Run at every build, it rewrites the header only when it changes,
# so a new commit rebuilds the one file that prints it.
#   cmake -DSOURCE=<top> -DVERSION=<x.y.z> -DOUT=<header> -P version.cmake
set(commit "")
if(EXISTS "${SOURCE}/.git")
  execute_process(COMMAND git -C "${SOURCE}" describe --always --dirty --abbrev=10 --exclude=*
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  endif()
endif()
set(text "// Made by tools/version.cmake at build time.\n#pragma once\n#define KIV_VERSION \"${VERSION}\"\n#define KIV_COMMIT \"${commit}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
