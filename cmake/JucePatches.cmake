# Fixes to Debian's JUCE 7.0.5, each applied to a copy of one module in the build tree (the system's
# modules stay untouched). Every target that compiles the module compiles the copy, so the module
# count stays the same. The copy is made again whenever the patch or the patched file changes.
set(ORVAN_PATCHED_MODULES ${CMAKE_BINARY_DIR}/juce_patched)

# orvan_patch_juce_module(<interface target> <module> <patch> <patched file, relative to the module>)
function(orvan_patch_juce_module target module patch patched_file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patch})
  file(SHA256 ${patch} patch_hash)
  file(SHA256 ${JUCE_MODULES_DIR}/${module}/${patched_file} module_hash)
  set(stamp ${ORVAN_PATCHED_MODULES}/${module}.stamp)
  set(stamp_text "${patch_hash} ${module_hash}")
  set(old_stamp "")
  if(EXISTS ${stamp})
    file(READ ${stamp} old_stamp)
  endif()
  if(NOT old_stamp STREQUAL stamp_text)
    find_program(ORVAN_PATCH_TOOL patch REQUIRED)
    file(REMOVE_RECURSE ${ORVAN_PATCHED_MODULES}/${module})
    file(COPY ${JUCE_MODULES_DIR}/${module} DESTINATION ${ORVAN_PATCHED_MODULES})
    execute_process(COMMAND ${ORVAN_PATCH_TOOL} -p1 -N -s -i ${patch}
                    WORKING_DIRECTORY ${ORVAN_PATCHED_MODULES}
                    RESULT_VARIABLE patch_result)
    if(NOT patch_result EQUAL 0)
      message(FATAL_ERROR "${patch} does not apply to ${JUCE_MODULES_DIR}/${module}")
    endif()
    file(WRITE ${stamp} "${stamp_text}")
  endif()

  get_target_property(sources ${target} INTERFACE_SOURCES)
  list(TRANSFORM sources REPLACE "^${JUCE_MODULES_DIR}/${module}/" "${ORVAN_PATCHED_MODULES}/${module}/")
  set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()
