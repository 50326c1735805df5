# Page tests: the editor page in Debian's headless Chromium, driven by node and
# playwright-core. node_modules comes from `npm ci` (the lock file) when missing.

find_program(ORVAN_NODE node)
find_program(ORVAN_NPM npm)
if(NOT ORVAN_NODE OR NOT ORVAN_NPM)
  message(WARNING "node or npm not found (scripts/install-deps.sh installs them): page tests are not registered")
  return()
endif()

set(ORVAN_PAGE_SCRATCH ${CMAKE_BINARY_DIR}/page-tests)

add_test(NAME page_node_modules
  COMMAND ${CMAKE_COMMAND} -DNPM=${ORVAN_NPM} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSCRATCH=${ORVAN_PAGE_SCRATCH}
          -P ${CMAKE_CURRENT_LIST_DIR}/NpmCi.cmake)
set_tests_properties(page_node_modules PROPERTIES FIXTURES_SETUP page_node TIMEOUT 600)

# The committed libraries and inlined fonts are exactly what the lock file gives.
add_test(NAME page_vendor COMMAND ${ORVAN_NODE} ${PROJECT_SOURCE_DIR}/scripts/ui-vendor.js --check)
set_tests_properties(page_vendor PROPERTIES FIXTURES_REQUIRED page_node)

file(GLOB ORVAN_PAGE_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/ui/*.test.js)
# The whole loop through the plug-in needs the editor's test host and a display.
list(FILTER ORVAN_PAGE_TESTS EXCLUDE REGEX "/plugin\\.test\\.js$")
foreach(src ${ORVAN_PAGE_TESTS})
  get_filename_component(name ${src} NAME_WE)
  add_test(NAME page_${name} COMMAND ${ORVAN_NODE} ${src})
  set_tests_properties(page_${name} PROPERTIES
    FIXTURES_REQUIRED page_node
    TIMEOUT 600
    ENVIRONMENT "ORVAN_TEST_SCRATCH=${ORVAN_PAGE_SCRATCH};TMPDIR=${ORVAN_PAGE_SCRATCH};HOME=${ORVAN_PAGE_SCRATCH}/home")
endforeach()

find_program(ORVAN_XVFB_RUN xvfb-run)
if(TARGET orvan_editor_bridge_host AND ORVAN_XVFB_RUN)
  add_test(NAME page_plugin
    COMMAND ${ORVAN_XVFB_RUN} -a ${ORVAN_NODE} ${PROJECT_SOURCE_DIR}/tests/ui/plugin.test.js)
  set_tests_properties(page_plugin PROPERTIES
    FIXTURES_REQUIRED page_node
    TIMEOUT 600
    ENVIRONMENT "ORVAN_BRIDGE_HOST=$<TARGET_FILE:orvan_editor_bridge_host>;ORVAN_TEST_SCRATCH=${ORVAN_PAGE_SCRATCH};TMPDIR=${ORVAN_PAGE_SCRATCH}")
endif()

# The plug-in window captured by the hosted editor test against the page in Chromium.
if(TARGET orvan_hosted_editor_tests)
  add_test(NAME page_window_layout
    COMMAND ${ORVAN_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/hostededitor/window_matches_page_test.py)
  set_tests_properties(page_window_layout PROPERTIES
    FIXTURES_REQUIRED "page_node;hosted_editor_window"
    TIMEOUT 600
    ENVIRONMENT "ORVAN_WINDOW_CAPTURE=${CMAKE_BINARY_DIR}/test-work/hostededitor/hosted-editor.png;ORVAN_NODE=${ORVAN_NODE};ORVAN_TEST_SCRATCH=${ORVAN_PAGE_SCRATCH};TMPDIR=${ORVAN_PAGE_SCRATCH};HOME=${ORVAN_PAGE_SCRATCH}/home;PYTHONDONTWRITEBYTECODE=1")
endif()
