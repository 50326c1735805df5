# The panel pictures in ui/assets: geometry of the committed files, their film strips, and
# the drawn section frames against the places of the page's controls. Debian's python3
# (with python3-pil) is used, not whatever python3 comes first on the path.
find_program(ORVAN_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
add_test(NAME PanelArtTest
  COMMAND ${ORVAN_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/ui/panel_art_test.py)
set_tests_properties(PanelArtTest PROPERTIES ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
