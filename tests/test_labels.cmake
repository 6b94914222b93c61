# Gives every test its ctest labels; ctest includes this after the test lists
# that gtest_discover_tests wrote (tests/CMakeLists.txt). JEV_TEST_LABELS holds
# "binary=label" pairs; <binary>_TESTS lists the tests of that binary.
#  - the layer of its binary: texts, platform, storage, console, app (e2e for the
#    set-up tests, which install the build and run its scripts);
#  - e2e as well when its suite's name ends in Program: it runs a program of
#    the build (jev, jevdb, console_demo) as a child process, headless or in tmux;
#  - in the storage layer, the part a suite's name starts with: btree, isam,
#    pool, jevdb or history (BtreeSplit, IsamStore, PoolBuffers, JevdbProgram,
#    HistoryEvents);
#  - slow when its suite's name ends in Model (the long random runs against a
#    model) or is one of SLOW_SUITES (other runs of 20 s or more under the
#    sanitizers): `ctest -LE slow` leaves them out.
# Parameterized tests are named Instances/Suite.Test/Param.
set(SLOW_SUITES Setup JevdbKillProgram RecoveryKillProgram)
list(JOIN SLOW_SUITES "|" slow_suites)

foreach(pair IN LISTS JEV_TEST_LABELS)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 binary)
  list(GET pair 1 layer)
  foreach(test IN LISTS ${binary}_TESTS)
    set(labels ${layer})
    if(layer STREQUAL "storage" AND test MATCHES "^([A-Za-z0-9_]+/)?(Btree|Isam|Pool|Jevdb|History)")
      string(TOLOWER "${CMAKE_MATCH_2}" part)
      list(APPEND labels ${part})
    endif()
    if(test MATCHES "^([A-Za-z0-9_]+/)?[A-Za-z0-9_]*Program\\.")
      list(APPEND labels e2e)
    endif()
    if(test MATCHES "^([A-Za-z0-9_]+/)?([A-Za-z0-9_]*Model|${slow_suites})\\.")
      list(APPEND labels slow)
    endif()
    list(REMOVE_DUPLICATES labels)
    set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
  endforeach()
endforeach()
