# The page bridge end to end: a host program with two editors serving a fixture page,
# driven by node in Debian's headless Chromium under Xvfb.

set(ORVAN_EDITOR_FIXTURE ${PROJECT_SOURCE_DIR}/tests/editor/fixture/ui)
orvan_add_resource_table(orvan_editor_fixture_resources
  NAMESPACE OrvanEditorFixture_BinaryData
  HEADER OrvanEditorFixtureData.h
  FILES
    ${ORVAN_EDITOR_FIXTURE}/Orvandelium.dc.html
    ${ORVAN_EDITOR_FIXTURE}/support.js
    ${ORVAN_EDITOR_FIXTURE}/assets/bg.jpg
    ${ORVAN_EDITOR_FIXTURE}/assets/knob.png
    ${ORVAN_EDITOR_FIXTURE}/assets/slider02.png
    ${ORVAN_EDITOR_FIXTURE}/vendor/react.production.min.js
    ${ORVAN_EDITOR_FIXTURE}/vendor/react-dom.production.min.js
    ${ORVAN_EDITOR_FIXTURE}/vendor/babel.min.js)

add_executable(orvan_editor_bridge_host ${PROJECT_SOURCE_DIR}/tests/editor/BridgeHost.cpp)
orvan_link_plugin_code(orvan_editor_bridge_host)
target_link_libraries(orvan_editor_bridge_host PRIVATE orvan_editor_fixture_resources X11)
target_include_directories(orvan_editor_bridge_host PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)

find_program(ORVAN_NODE node)
find_program(ORVAN_XVFB_RUN xvfb-run)
if(ORVAN_NODE AND ORVAN_XVFB_RUN)
  set(ORVAN_EDITOR_SCRATCH ${CMAKE_BINARY_DIR}/editor-tests)
  add_test(NAME orvan_editor_bridge
    COMMAND ${ORVAN_XVFB_RUN} -a ${ORVAN_NODE} --test ${PROJECT_SOURCE_DIR}/tests/editor/bridge.test.mjs)
  set_tests_properties(orvan_editor_bridge PROPERTIES
    FIXTURES_REQUIRED page_node
    TIMEOUT 300
    ENVIRONMENT "ORVAN_BRIDGE_HOST=$<TARGET_FILE:orvan_editor_bridge_host>;ORVAN_EDITOR_FIXTURE=${ORVAN_EDITOR_FIXTURE};ORVAN_TEST_SCRATCH=${ORVAN_EDITOR_SCRATCH}")
else()
  message(WARNING "node or xvfb-run not found (scripts/install-deps.sh installs them): the bridge test is not registered")
endif()
