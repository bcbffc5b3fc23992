# How a test, a GoogleTest executable and a fuzz target join the build: one environment and one
# label per tests/ folder (`ctest -L sound`), so each folder's file says only what differs.

# A test runs headless unless it opens a real window under Xvfb, where only the sound is muted.
set(QV_HEADLESS_ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy")
set(QV_WINDOW_ENVIRONMENT "SDL_AUDIODRIVER=dummy")

# Sets qv_label (the tests/ folder's name) and qv_environment in the caller: the window's, the
# headless one, or none with INHERIT_ENVIRONMENT (ctest's own, see tests/headless_env.cmake).
function(qv_test_settings window inherit)
  get_filename_component(label ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(qv_label ${label} PARENT_SCOPE)
  if(window)
    set(qv_environment "${QV_WINDOW_ENVIRONMENT}" PARENT_SCOPE)
  elseif(inherit)
    set(qv_environment "" PARENT_SCOPE)
  else()
    set(qv_environment "${QV_HEADLESS_ENVIRONMENT}" PARENT_SCOPE)
  endif()
endfunction()

# qv_add_test(<name> [WINDOW] [INHERIT_ENVIRONMENT] [TIMEOUT <seconds>] COMMAND <command>...)
# A test that is one command: a BASIC program under the executable, a script, or one run of a
# test executable as a whole.
function(qv_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WINDOW;INHERIT_ENVIRONMENT" "TIMEOUT" "COMMAND")
  qv_test_settings("${arg_WINDOW}" "${arg_INHERIT_ENVIRONMENT}")
  add_test(NAME ${name} COMMAND ${arg_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS ${qv_label})
  if(qv_environment)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${qv_environment}")
  endif()
  if(arg_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT})
  endif()
endfunction()

# qv_add_test_executable(<target> SOURCES <file>... LIBRARIES <library>... [WINDOW]
#                        [TIMEOUT <seconds>] [TEST_PREFIX <prefix>])
# A GoogleTest executable whose cases ctest runs one by one (TIMEOUT is a case's).
function(qv_add_test_executable target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WINDOW" "TIMEOUT;TEST_PREFIX" "SOURCES;LIBRARIES")
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
  if(arg_TEST_PREFIX)
    gtest_discover_tests(${target} TEST_PREFIX ${arg_TEST_PREFIX} DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
  # gtest_discover_tests splits a list-valued property (the environment) into loose words, so
  # the properties are set from a file ctest reads after the one that adds the cases.
  qv_test_settings("${arg_WINDOW}" OFF)
  set(properties "LABELS [==[${qv_label}]==] ENVIRONMENT [==[${qv_environment}]==]")
  if(arg_TIMEOUT)
    string(APPEND properties " TIMEOUT ${arg_TIMEOUT}")
  endif()
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${properties_file}
       "# The properties of the cases of ${target} (cmake/test_targets.cmake writes this file).\n"
       "if(${target}_TESTS)\n"
       "  set_tests_properties(\${${target}_TESTS} PROPERTIES ${properties})\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()

# qv_add_fuzz_target(<target> <source> <library>...)
# A libFuzzer executable: the libraries are built instrumented when QV_FUZZ is on, and the
# fuzzer's own main comes in at the link.
function(qv_add_fuzz_target target source)
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE ${ARGN})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endfunction()
