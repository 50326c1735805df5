# Installs the locked node modules when they are missing (a fresh clone).
#   cmake -DNPM=<npm> -DSOURCE_DIR=<repo> -DSCRATCH=<dir> -P NpmCi.cmake
if(EXISTS ${SOURCE_DIR}/node_modules/playwright-core/package.json)
  return()
endif()
# npm keeps its cache in the build tree, never in the user's home.
execute_process(
  COMMAND ${NPM} ci --no-audit --no-fund --cache ${SCRATCH}/npm-cache
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm ci failed (${rc})")
endif()
