# Helpers that every folder uses to declare its tests, fuzz targets and
# benchmarks, so that labels, the simulated host and the sanitizers are handled
# in one place.

# The launcher of the simulated host (testbed/host), configured into the build tree.
set(XCU_HOST_LAUNCHER ${CMAKE_BINARY_DIR}/bin/xcuhost)

# Command prefix that runs a program inside a fresh simulated host, optionally
# with a scenario file.
function(xcu_hosted_command out scenario)
  set(cmd ${XCU_HOST_LAUNCHER})
  if(scenario)
    list(APPEND cmd --scenario ${scenario})
  endif()
  list(APPEND cmd --)
  set(${out} ${cmd} PARENT_SCOPE)
endfunction()

# The programs that interop tests run as peers, each with its Debian package.
set(XCU_PEER_PACKAGES tshark=tshark dumpcap=tshark wbemcli=sblim-wbemcli)

# Command prefix that runs a test only when the peer programs (ARGN) are on
# PATH; otherwise the test fails naming the Debian packages to install.
function(xcu_peer_command out)
  set(cmd bash ${PROJECT_SOURCE_DIR}/tests/testbed/peers/require_peers.sh)
  foreach(program IN LISTS ARGN)
    set(entry ${XCU_PEER_PACKAGES})
    list(FILTER entry INCLUDE REGEX "^${program}=")
    if(NOT entry)
      message(FATAL_ERROR "no Debian package known for the peer program ${program}")
    endif()
    list(APPEND cmd ${entry})
  endforeach()
  list(APPEND cmd --)
  set(${out} ${cmd} PARENT_SCOPE)
endfunction()

# xcu_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [HOSTED] [SCENARIO <file>]
#               [PEERS <program>...])
#   A GoogleTest executable registered as one CTest test. HOSTED runs it inside
#   a simulated host (needed whenever the code under test opens the product's
#   fixed paths); SCENARIO also loads a scenario into that host. PEERS names
#   the programs it runs as peers (see xcu_peer_command).
function(xcu_add_gtest name)
  cmake_parse_arguments(T "HOSTED" "SCENARIO" "SOURCES;LIBS;LABELS;PEERS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  set(cmd $<TARGET_FILE:${name}>)
  if(T_HOSTED OR T_SCENARIO)
    xcu_hosted_command(prefix "${T_SCENARIO}")
    set(cmd ${prefix} ${cmd})
    # The launcher and everything it runs come with the test.
    add_dependencies(${name} xcuhost)
  endif()
  if(T_PEERS)
    xcu_peer_command(prefix ${T_PEERS})
    set(cmd ${prefix} ${cmd})
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_test(NAME ${name} COMMAND ${cmd})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  # Tests labelled "threads" are also run in the ThreadSanitizer build.
  if("threads" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY XCU_THREAD_TEST_TARGETS ${name})
  endif()
endfunction()

# Writes the targets of the tests labelled "threads" to thread_test_targets.txt
# in the build tree, so the test command builds just those under ThreadSanitizer.
function(xcu_write_thread_test_targets)
  get_property(targets GLOBAL PROPERTY XCU_THREAD_TEST_TARGETS)
  list(JOIN targets " " text)
  file(WRITE ${CMAKE_BINARY_DIR}/thread_test_targets.txt "${text}\n")
endfunction()

# xcu_add_fuzzer(<name> SOURCES ... [LIBS ...] CORPUS <dir> [HOSTED])
#   With XCU_FUZZ a libFuzzer binary <name>; otherwise <name>_replay, a test
#   that replays every file of the corpus under the build's sanitizers.
function(xcu_add_fuzzer name)
  cmake_parse_arguments(F "HOSTED" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(XCU_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    set(cmd $<TARGET_FILE:${name}_replay> ${F_CORPUS})
    if(F_HOSTED)
      xcu_hosted_command(prefix "")
      set(cmd ${prefix} ${cmd})
    endif()
    add_test(NAME ${name}_replay COMMAND ${cmd})
    set_tests_properties(${name}_replay PROPERTIES LABELS fuzz-replay)
  endif()
endfunction()

# xcu_add_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark program.
# Benchmarks are built with the tests but never run by them.
function(xcu_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
