# The preset engine and the embedded resource table: plain C++17, no JUCE.

include(${CMAKE_CURRENT_LIST_DIR}/ResourceTable.cmake)

# Preset engine.
add_library(orvan_presets STATIC
  ${PROJECT_SOURCE_DIR}/Source/presets/BroltPresetEngine.cpp
  ${PROJECT_SOURCE_DIR}/Source/presets/OrvanPresetFiles.cpp
  ${PROJECT_SOURCE_DIR}/Source/presets/OrvanPresetLibrary.cpp
  ${PROJECT_SOURCE_DIR}/Source/presets/OrvanPresetMigration.cpp
  ${PROJECT_SOURCE_DIR}/Source/presets/OrvanUserConfigFolder.cpp)
target_include_directories(orvan_presets PUBLIC ${PROJECT_SOURCE_DIR}/Source/presets)
target_compile_features(orvan_presets PUBLIC cxx_std_17)
target_compile_options(orvan_presets PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)
# Linked into the plug-in's shared module.
set_target_properties(orvan_presets PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Embedded resources, in table order: the page files first (those present), then the
# factory presets in ascending number. A file appearing later triggers a re-configure.
set(ORVAN_UI_RESOURCES
  ui/Orvandelium.dc.html
  ui/support.js
  ui/assets/bg.jpg
  ui/assets/knob.png
  ui/assets/slider02.png
  ui/vendor/react.production.min.js
  ui/vendor/react-dom.production.min.js
  ui/vendor/babel.min.js)
set(ORVAN_PRESET_DIR ${PROJECT_SOURCE_DIR}/presets CACHE PATH "Folder of the factory preset files to embed")

set(ORVAN_RESOURCE_FILES "")
foreach(rel IN LISTS ORVAN_UI_RESOURCES)
  file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${rel})
  list(APPEND ORVAN_RESOURCE_FILES ${found})
endforeach()
file(GLOB ORVAN_PRESET_FILES CONFIGURE_DEPENDS ${ORVAN_PRESET_DIR}/*.broltpreset)
list(SORT ORVAN_PRESET_FILES COMPARE NATURAL)
list(APPEND ORVAN_RESOURCE_FILES ${ORVAN_PRESET_FILES})

orvan_add_resource_table(orvan_resources
  NAMESPACE Orvandelium_BinaryData
  HEADER OrvandeliumBinaryData.h
  FILES ${ORVAN_RESOURCE_FILES})

# A small table of awkward files (zero bytes, every byte value, an empty file, names
# the naming rule rewrites) so the generator is tested beyond plain text.
set(ORVAN_FIXTURE_DIR ${PROJECT_SOURCE_DIR}/tests/presets/fixtures/resources)
orvan_add_resource_table(orvan_resources_fixture
  NAMESPACE OrvanFixture_BinaryData
  HEADER OrvanFixtureBinaryData.h
  FILES
    "${ORVAN_FIXTURE_DIR}/page-runtime.min.js"
    "${ORVAN_FIXTURE_DIR}/all bytes.bin"
    "${ORVAN_FIXTURE_DIR}/empty.txt"
    "${ORVAN_FIXTURE_DIR}/09 Glass-Harp Pad.broltpreset"
    "${ORVAN_FIXTURE_DIR}/10 Deep.broltpreset")

# Tests: which source file each table entry came from.
set(ORVAN_TEST_GEN ${CMAKE_CURRENT_BINARY_DIR}/generated/tests)
file(MAKE_DIRECTORY ${ORVAN_TEST_GEN})
orvan_write_if_changed(${ORVAN_TEST_GEN}/OrvanResourceSources.h "// Generated; do not edit.
#pragma once

namespace orvantest
{
struct ResourceSource
{
    const char* resourceName;
    const char* path;
};

// Index-aligned with the tables; a null entry ends each list.
inline const ResourceSource embeddedResourceSources[] = {
${orvan_resources_SOURCES_HEADER_CONTENT}    { nullptr, nullptr },
};

inline const ResourceSource fixtureResourceSources[] = {
${orvan_resources_fixture_SOURCES_HEADER_CONTENT}    { nullptr, nullptr },
};
}
")

file(GLOB ORVAN_PRESET_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/presets/*Test.cpp)
foreach(src ${ORVAN_PRESET_TESTS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE orvan_presets orvan_resources orvan_resources_fixture orvan_dsp GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common ${ORVAN_TEST_GEN})
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)
  add_test(NAME ${name} COMMAND ${name})
endforeach()
