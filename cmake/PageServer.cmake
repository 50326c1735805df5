# The editor page's transport: a loopback web server, the served table and the bridge
# script. Plain C++17 on libmicrohttpd, no JUCE, so it is tested on its own.

find_package(PkgConfig REQUIRED)
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
find_package(CURL REQUIRED)

add_library(orvan_webserver STATIC
    ${PROJECT_SOURCE_DIR}/Source/webview/server/OrvanLoopbackServer.cpp
    ${PROJECT_SOURCE_DIR}/Source/webview/server/OrvanPageResources.cpp
    ${PROJECT_SOURCE_DIR}/Source/webview/server/OrvanBridgeScript.cpp)
target_include_directories(orvan_webserver PUBLIC ${PROJECT_SOURCE_DIR}/Source/webview/server)
target_link_libraries(orvan_webserver PUBLIC PkgConfig::MICROHTTPD)
target_compile_features(orvan_webserver PUBLIC cxx_std_17)
target_compile_options(orvan_webserver PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)
# Linked into the plug-in's shared module.
set_target_properties(orvan_webserver PROPERTIES POSITION_INDEPENDENT_CODE ON)

file(GLOB ORVAN_WEBVIEW_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/webview/*Test.cpp)
foreach(src ${ORVAN_WEBVIEW_TESTS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE orvan_webserver CURL::libcurl GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)
  add_test(NAME ${name} COMMAND ${name})
endforeach()
