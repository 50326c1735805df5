# Every test gets its own TMPDIR under the build tree, so logs and scratch
# folders never land in the user's temporary folder. Runs once the whole
# project is configured, so it sees tests added anywhere in it.

function(orvan_give_tests_own_tmpdir)
  get_property(tests DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} ENVIRONMENT env)
    if(env MATCHES "(^|;)TMPDIR=")
      continue() # the test already has a scratch folder of its own
    endif()
    set(dir ${CMAKE_BINARY_DIR}/test-tmp/${test})
    file(MAKE_DIRECTORY ${dir})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "TMPDIR=${dir}")
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL orvan_give_tests_own_tmpdir)
