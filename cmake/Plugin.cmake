# The plug-in, the render host and the tests that need JUCE.
#
# JUCE's modules are compiled twice in all: once inside the plug-in's shared
# code (which the processor tests and the benchmark link as well) and once,
# with VST3 hosting enabled, for the render host and the host tests.

include(${CMAKE_SOURCE_DIR}/cmake/JucePatches.cmake)

set(ORVAN_JUCE_OPTIONS
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    JUCE_MODAL_LOOPS_PERMITTED=1)

juce_add_plugin(Orvandelium
    PRODUCT_NAME "Orvandelium"
    COMPANY_NAME "Quellmark"
    VERSION 1.0.0
    PLUGIN_MANUFACTURER_CODE Qlmk
    PLUGIN_CODE Orvn
    FORMATS VST3 Standalone
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Instrument Synth
    COPY_PLUGIN_AFTER_BUILD FALSE)

# The processor acts on two MIDI controllers only (all sound off, all notes off). VST3 delivers
# controllers as parameters: the wrapper gives those two theirs and every other controller one ignored
# parameter, instead of 2,080 parameters a host would scan at every block.
orvan_patch_juce_module(juce_audio_plugin_client_VST3 juce_audio_plugin_client
                        ${CMAKE_SOURCE_DIR}/cmake/patches/juce_audio_plugin_client-vst3-midi-controllers.patch
                        VST3/juce_VST3_Wrapper.cpp)
target_compile_definitions(Orvandelium_VST3 PRIVATE JUCE_VST3_MAPPED_MIDI_CONTROLLERS=120,123)

file(GLOB ORVAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Source/*.cpp ${CMAKE_SOURCE_DIR}/Source/webview/*.cpp)
target_sources(Orvandelium PRIVATE ${ORVAN_SOURCES})
target_include_directories(Orvandelium PUBLIC ${CMAKE_SOURCE_DIR}/Source)
target_compile_definitions(Orvandelium PUBLIC ${ORVAN_JUCE_OPTIONS})
target_link_libraries(Orvandelium
    PRIVATE
        juce::juce_audio_utils
    PUBLIC
        orvan_dsp
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)
if(TARGET orvan_presets)
  target_link_libraries(Orvandelium PUBLIC orvan_presets orvan_resources)
endif()
target_link_libraries(Orvandelium PUBLIC orvan_webserver)
target_include_directories(Orvandelium PUBLIC ${CMAKE_SOURCE_DIR}/Source/webview)
set_target_properties(Orvandelium PROPERTIES POSITION_INDEPENDENT_CODE TRUE)

set(ORVAN_VST3_BUNDLE "${CMAKE_BINARY_DIR}/Orvandelium_artefacts/${CMAKE_BUILD_TYPE}/VST3/Orvandelium.vst3")

# Things that build on the plug-in's own code (tests, benchmark) see what its
# wrappers see: the module headers and the shared code's definitions.
function(orvan_link_plugin_code target)
  target_link_libraries(${target} PRIVATE Orvandelium)
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Orvandelium,INCLUDE_DIRECTORIES>)
endfunction()

# JUCE with VST3 and LV2 hosting, for the programs that load plug-ins.
add_library(orvan_juce_host STATIC)
target_link_libraries(orvan_juce_host
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_dsp
        juce::juce_audio_utils
    PUBLIC
        juce::juce_recommended_config_flags
        # Debian's JUCE uses the system image libraries
        png jpeg)
target_compile_definitions(orvan_juce_host
    PUBLIC
        ${ORVAN_JUCE_OPTIONS}
        JUCE_WEB_BROWSER=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_STANDALONE_APPLICATION=1
    INTERFACE
        $<TARGET_PROPERTY:orvan_juce_host,COMPILE_DEFINITIONS>)
target_include_directories(orvan_juce_host INTERFACE $<TARGET_PROPERTY:orvan_juce_host,INCLUDE_DIRECTORIES>)
set_target_properties(orvan_juce_host PROPERTIES POSITION_INDEPENDENT_CODE TRUE)

# Loudness and true peak of renders, as broadcast meters read them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)

add_executable(orvandelium-render
    ${CMAKE_SOURCE_DIR}/tools/render/RenderMain.cpp
    ${CMAKE_SOURCE_DIR}/tools/render/RenderHost.cpp
    ${CMAKE_SOURCE_DIR}/tools/render/Loudness.cpp
    ${CMAKE_SOURCE_DIR}/tools/render/DemoPhrase.cpp
    ${CMAKE_SOURCE_DIR}/tools/render/Spectrogram.cpp)
target_include_directories(orvandelium-render PRIVATE ${CMAKE_SOURCE_DIR}/tools/render)
target_link_libraries(orvandelium-render PRIVATE orvan_juce_host orvan_presets orvan_resources PkgConfig::EBUR128)
target_compile_definitions(orvandelium-render PRIVATE
    ORVAN_DEFAULT_BUNDLE="${ORVAN_VST3_BUNDLE}"
    ORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(orvandelium-render Orvandelium_VST3)

# Processor tests: the real processor, driven directly.
file(GLOB ORVAN_PLUGIN_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/plugin/*.cpp)
add_executable(orvan_plugin_tests ${ORVAN_PLUGIN_TESTS})
orvan_link_plugin_code(orvan_plugin_tests)
target_include_directories(orvan_plugin_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
target_link_libraries(orvan_plugin_tests PRIVATE GTest::gtest GTest::gtest_main)
target_compile_definitions(orvan_plugin_tests PRIVATE ORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_test(NAME orvan_plugin_tests COMMAND orvan_plugin_tests)

# Host tests: the built VST3 bundle through JUCE's VST3 hosting.
file(GLOB ORVAN_HOST_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/*.cpp)
add_executable(orvan_host_tests ${ORVAN_HOST_TESTS}
    ${CMAKE_SOURCE_DIR}/tools/render/RenderHost.cpp
    ${CMAKE_SOURCE_DIR}/tools/render/Loudness.cpp
    ${CMAKE_SOURCE_DIR}/tools/render/DemoPhrase.cpp)
target_include_directories(orvan_host_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/render ${CMAKE_SOURCE_DIR}/tests/common)
target_link_libraries(orvan_host_tests PRIVATE orvan_juce_host orvan_presets orvan_resources orvan_dsp GTest::gtest PkgConfig::EBUR128)
target_compile_definitions(orvan_host_tests PRIVATE
    ORVAN_DEFAULT_BUNDLE="${ORVAN_VST3_BUNDLE}"
    ORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ORVAN_RENDER_TOOL="$<TARGET_FILE:orvandelium-render>")
add_dependencies(orvan_host_tests Orvandelium_VST3 orvandelium-render)
add_test(NAME orvan_host_tests COMMAND orvan_host_tests)

# A hang fails its test instead of stalling the suite; sanitized builds raise the limit.
set(ORVAN_TEST_TIMEOUT 600 CACHE STRING "Seconds each processor or host test run may take")
set_tests_properties(orvan_plugin_tests orvan_host_tests PROPERTIES TIMEOUT ${ORVAN_TEST_TIMEOUT})

# Whole-processor benchmark.
add_executable(orvan_process_bench ${CMAKE_SOURCE_DIR}/bench/ProcessBlockBench.cpp)
orvan_link_plugin_code(orvan_process_bench)
target_link_libraries(orvan_process_bench PRIVATE benchmark::benchmark)

# The peers side by side through the same hosting a DAW uses.
add_executable(orvan_peer_bench ${CMAKE_SOURCE_DIR}/bench/peers/PeerBench.cpp)
target_link_libraries(orvan_peer_bench PRIVATE orvan_juce_host orvan_presets)
target_compile_definitions(orvan_peer_bench PRIVATE
    ORVAN_DEFAULT_BUNDLE="${ORVAN_VST3_BUNDLE}"
    ORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(orvan_peer_bench Orvandelium_VST3)

# "make install" puts the bundle where hosts look for user plug-ins.
install(CODE "
  set(dest \"\$ENV{HOME}/.vst3\")
  file(MAKE_DIRECTORY \"\${dest}\")
  file(REMOVE_RECURSE \"\${dest}/Orvandelium.vst3\")
  file(COPY \"${ORVAN_VST3_BUNDLE}\" DESTINATION \"\${dest}\" USE_SOURCE_PERMISSIONS)
  message(STATUS \"Installed \${dest}/Orvandelium.vst3\")
")

include(${CMAKE_SOURCE_DIR}/cmake/WebView.cmake)

# The editor's page bridge, end to end in a browser.
include(${CMAKE_CURRENT_LIST_DIR}/EditorTests.cmake)
