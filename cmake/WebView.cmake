# The plug-in's editor hosts the system web view. JUCE loads WebKitGTK and GTK at run time,
# so the plug-in needs their headers only and never links them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVAN_WEBKIT REQUIRED webkit2gtk-4.0 gtk+-x11-3.0)
target_compile_definitions(Orvandelium PUBLIC JUCE_WEB_BROWSER=1)
target_include_directories(Orvandelium SYSTEM PRIVATE ${ORVAN_WEBKIT_INCLUDE_DIRS})
# The view watches the desktop's clicks to hand the keyboard back to the host.
pkg_check_modules(ORVAN_XINPUT REQUIRED IMPORTED_TARGET x11 xi)
target_link_libraries(Orvandelium PRIVATE PkgConfig::ORVAN_XINPUT)

# JUCE 7.0.5's Linux web view, fixed in a copy of juce_gui_extra in the build tree (the system's
# modules stay untouched): its thread waits instead of polling with a zero timeout, a helper that
# never sends its window (forked while a lock its libraries take was held) is replaced once, it finds the
# versioned runtime libraries, and closing a view leaves no process, descriptor or signal behind.
# Every target that compiles juce_gui_extra compiles the copy, so the module count stays the same.
set(ORVAN_JUCE_PATCH ${CMAKE_SOURCE_DIR}/cmake/patches/juce_gui_extra-linux-webview.patch)
set(ORVAN_PATCHED_MODULES ${CMAKE_BINARY_DIR}/juce_patched)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORVAN_JUCE_PATCH})

file(SHA256 ${ORVAN_JUCE_PATCH} orvan_patch_hash)
file(SHA256 ${JUCE_MODULES_DIR}/juce_gui_extra/native/juce_linux_X11_WebBrowserComponent.cpp orvan_module_hash)
set(orvan_patch_stamp ${ORVAN_PATCHED_MODULES}/juce_gui_extra.stamp)
set(orvan_stamp_text "${orvan_patch_hash} ${orvan_module_hash}")
if(EXISTS ${orvan_patch_stamp})
  file(READ ${orvan_patch_stamp} orvan_old_stamp)
endif()
if(NOT orvan_old_stamp STREQUAL orvan_stamp_text)
  find_program(ORVAN_PATCH_TOOL patch REQUIRED)
  file(REMOVE_RECURSE ${ORVAN_PATCHED_MODULES}/juce_gui_extra)
  file(COPY ${JUCE_MODULES_DIR}/juce_gui_extra DESTINATION ${ORVAN_PATCHED_MODULES})
  execute_process(COMMAND ${ORVAN_PATCH_TOOL} -p1 -N -s -i ${ORVAN_JUCE_PATCH}
                  WORKING_DIRECTORY ${ORVAN_PATCHED_MODULES}
                  RESULT_VARIABLE orvan_patch_result)
  if(NOT orvan_patch_result EQUAL 0)
    message(FATAL_ERROR "The web view patch does not apply to ${JUCE_MODULES_DIR}/juce_gui_extra")
  endif()
  file(WRITE ${orvan_patch_stamp} "${orvan_stamp_text}")
endif()

get_target_property(orvan_gui_extra_sources juce_gui_extra INTERFACE_SOURCES)
list(TRANSFORM orvan_gui_extra_sources REPLACE "^${JUCE_MODULES_DIR}/juce_gui_extra/" "${ORVAN_PATCHED_MODULES}/juce_gui_extra/")
set_target_properties(juce_gui_extra PROPERTIES INTERFACE_SOURCES "${orvan_gui_extra_sources}")

# The web view on a real X server: Xvfb without a window manager, driven by xdotool.
file(GLOB ORVAN_NATIVEVIEW_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/nativeview/*.cpp)
add_executable(orvan_nativeview_tests ${ORVAN_NATIVEVIEW_TESTS} ${CMAKE_SOURCE_DIR}/tests/common/ScreenCapture.cpp)
orvan_link_plugin_code(orvan_nativeview_tests)
target_include_directories(orvan_nativeview_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
target_link_libraries(orvan_nativeview_tests PRIVATE GTest::gtest X11)
target_compile_definitions(orvan_nativeview_tests PRIVATE ORVAN_TEST_WORK_DIR="${CMAKE_BINARY_DIR}/test-work/nativeview")
add_test(NAME orvan_nativeview_tests
         COMMAND xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" $<TARGET_FILE:orvan_nativeview_tests>)
set_tests_properties(orvan_nativeview_tests PROPERTIES TIMEOUT ${ORVAN_TEST_TIMEOUT})

# The built plug-in's editor through JUCE's VST3 hosting, on Xvfb.
file(GLOB ORVAN_HOSTED_EDITOR_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/hostededitor/*.cpp)
add_executable(orvan_hosted_editor_tests ${ORVAN_HOSTED_EDITOR_TESTS} ${CMAKE_SOURCE_DIR}/tools/render/RenderHost.cpp
               ${CMAKE_SOURCE_DIR}/tests/common/ScreenCapture.cpp)
target_include_directories(orvan_hosted_editor_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/render ${CMAKE_SOURCE_DIR}/tests/common)
target_link_libraries(orvan_hosted_editor_tests PRIVATE orvan_juce_host GTest::gtest X11)
target_compile_definitions(orvan_hosted_editor_tests PRIVATE
    ORVAN_DEFAULT_BUNDLE="${ORVAN_VST3_BUNDLE}"
    ORVAN_TEST_WORK_DIR="${CMAKE_BINARY_DIR}/test-work/hostededitor")
add_dependencies(orvan_hosted_editor_tests Orvandelium_VST3)
add_test(NAME orvan_hosted_editor_tests
         COMMAND xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" $<TARGET_FILE:orvan_hosted_editor_tests>)
# Its capture of the plug-in window is compared with the page in Chromium (PageTests.cmake).
set_tests_properties(orvan_hosted_editor_tests PROPERTIES TIMEOUT ${ORVAN_TEST_TIMEOUT} FIXTURES_SETUP hosted_editor_window)
