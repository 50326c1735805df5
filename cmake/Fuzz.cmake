# Fuzz targets for every input that reaches the plug-in from outside. A fuzz build
# (ORVAN_FUZZ, clang) makes libFuzzer programs; every other build makes replay programs
# that run the seed corpus and past findings as ordinary tests.

set(ORVAN_FUZZ_DIR ${CMAKE_SOURCE_DIR}/fuzz)
set(ORVAN_FUZZ_TARGETS state:StateReaderFuzz preset:PresetFuzz midi:MidiFuzz bridge:BridgeFuzz http:HttpFuzz)

foreach(entry IN LISTS ORVAN_FUZZ_TARGETS)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 name)
  list(GET parts 1 source)
  set(inputs ${ORVAN_FUZZ_DIR}/corpus/${name} ${ORVAN_FUZZ_DIR}/regressions/${name})
  if(name STREQUAL "preset")
    list(APPEND inputs ${ORVAN_PRESET_DIR})  # the factory bank seeds the preset reader too
  endif()
  if(ORVAN_FUZZ)
    set(target orvan_fuzz_${name})
    add_executable(${target} ${ORVAN_FUZZ_DIR}/${source}.cpp)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set(replay -runs=0)  # as a test: run the inputs once, do not fuzz
  else()
    set(target orvan_fuzz_${name}_replay)
    set(replay "")
    add_executable(${target} ${ORVAN_FUZZ_DIR}/${source}.cpp ${ORVAN_FUZZ_DIR}/ReplayMain.cpp)
  endif()
  orvan_link_plugin_code(${target})
  target_compile_definitions(${target} PRIVATE ORVAN_FUZZ_SCRATCH="${CMAKE_BINARY_DIR}/fuzz-scratch/${name}")
  add_test(NAME ${target} COMMAND ${target} ${replay} ${inputs})
endforeach()
