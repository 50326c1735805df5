# The plug-in's editor hosts the system web view. JUCE loads WebKitGTK and GTK at run time,
# so the plug-in needs their headers only and never links them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVAN_WEBKIT REQUIRED webkit2gtk-4.0 gtk+-x11-3.0)
target_compile_definitions(Orvandelium PUBLIC JUCE_WEB_BROWSER=1)
target_include_directories(Orvandelium SYSTEM PRIVATE ${ORVAN_WEBKIT_INCLUDE_DIRS})
# The view watches the desktop's clicks to hand the keyboard back to the host.
pkg_check_modules(ORVAN_XINPUT REQUIRED IMPORTED_TARGET x11 xi)
target_link_libraries(Orvandelium PRIVATE PkgConfig::ORVAN_XINPUT)

# JUCE 7.0.5's Linux web view, fixed: its thread waits instead of polling with a zero timeout, a helper
# that never sends its window (forked while a lock its libraries take was held) is replaced once, it finds
# the versioned runtime libraries, and closing a view leaves no process, descriptor or signal behind.
orvan_patch_juce_module(juce_gui_extra juce_gui_extra
                        ${CMAKE_SOURCE_DIR}/cmake/patches/juce_gui_extra-linux-webview.patch
                        native/juce_linux_X11_WebBrowserComponent.cpp)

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
