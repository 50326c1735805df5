# Instrumented builds, each in a build folder of its own (see the Makefile's sanitize and
# fuzz targets). The flags go on every target, the framework's modules included, so a
# fault is caught wherever a test or fuzz input reaches it; included before any target.
#
#   ORVAN_SANITIZE  AddressSanitizer + UndefinedBehaviorSanitizer, first report ends the run
#   ORVAN_FUZZ      the same plus libFuzzer coverage; needs clang and adds the fuzz targets

option(ORVAN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ORVAN_FUZZ "Build the libFuzzer targets (clang only)" OFF)

set(ORVAN_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

if(ORVAN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVAN_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  add_compile_options(${ORVAN_SANITIZER_FLAGS} -fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=address,undefined)
elseif(ORVAN_SANITIZE)
  add_compile_options(${ORVAN_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

# One target that builds every program a test runs and nothing else (no benchmarks, no
# standalone app): the sanitized build has no use for the rest. Called after all tests exist.
function(orvan_add_test_programs_target)
  get_property(tests DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY TESTS)
  add_custom_target(orvan_test_programs)
  # plus the programs that script-driven tests start
  foreach(t IN LISTS tests ITEMS orvan_editor_bridge_host)
    if(TARGET ${t})
      add_dependencies(orvan_test_programs ${t})
    endif()
  endforeach()
endfunction()
