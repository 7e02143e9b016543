# keel_subsystem(<name>): adds the calling folder to the library.
#   *.cpp (and internal/*.cpp), except *_test.cpp and *_fuzz.cpp, become sources of libkeel;
#   *_test.cpp (and internal/*_test.cpp) form one GoogleTest program, keel_<name>_tests;
#   each *_solo_test.cpp is a GoogleTest program of its own, keel_<name>_<stem>_tests, for
#   tests that need a process to themselves (a process-wide decision taken another way);
#   *_fuzz.cpp each become a libFuzzer program when KEEL_BUILD_FUZZERS is on, and otherwise a
#   replay program; either way a test runs it over its seed corpus, fuzz_corpus/<target>/.
# A new file in the folder needs no CMake change; re-run the configure step to pick it up.
# Extra libraries for the subsystem's tests: keel_subsystem(<name> TEST_LIBS z)

# One GoogleTest program of a subsystem, its tests labelled with the subsystem's name.
function(keel_test_program target label)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE keel keel_options GTest::gtest GTest::gtest_main
                        ${ARG_LIBS})
  target_link_options(${target} PRIVATE -rdynamic)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS ${label})
endfunction()

function(keel_subsystem name)
  cmake_parse_arguments(ARG "" "" "TEST_LIBS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/internal/*.cpp)
  set(lib_sources)
  set(test_sources)
  set(solo_test_sources)
  set(fuzz_sources)
  foreach(src IN LISTS all_sources)
    if(src MATCHES "_solo_test\\.cpp$")
      list(APPEND solo_test_sources ${src})
    elseif(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(src MATCHES "_fuzz\\.cpp$")
      list(APPEND fuzz_sources ${src})
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  target_sources(keel PRIVATE ${lib_sources})

  if(KEEL_BUILD_TESTS AND test_sources)
    keel_test_program(keel_${name}_tests ${name} SOURCES ${test_sources} LIBS ${ARG_TEST_LIBS})
  endif()
  if(KEEL_BUILD_TESTS)
    foreach(src IN LISTS solo_test_sources)
      get_filename_component(stem ${src} NAME_WE)
      string(REGEX REPLACE "_solo_test$" "" stem ${stem})
      keel_test_program(keel_${name}_${stem}_tests ${name} SOURCES ${src} LIBS ${ARG_TEST_LIBS})
    endforeach()
  endif()

  foreach(src IN LISTS fuzz_sources)
    get_filename_component(fuzz_name ${src} NAME_WE)
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_corpus/${fuzz_name})
    if(KEEL_BUILD_FUZZERS)
      add_executable(${fuzz_name} ${src})
      target_compile_options(${fuzz_name} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_libraries(${fuzz_name} PRIVATE keel keel_options)
      set(replay_command ${fuzz_name} -runs=0 ${corpus})
    elseif(KEEL_BUILD_TESTS)
      set(fuzz_name ${fuzz_name}_replay)
      add_executable(${fuzz_name} ${src} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
      target_link_libraries(${fuzz_name} PRIVATE keel keel_options)
      set(replay_command ${fuzz_name} ${corpus})
    else()
      continue()
    endif()
    if(KEEL_BUILD_TESTS AND EXISTS ${corpus})
      add_test(NAME ${fuzz_name}_seeds COMMAND ${replay_command})
      set_tests_properties(${fuzz_name}_seeds PROPERTIES LABELS "${name};fuzz-seeds" TIMEOUT 300)
    endif()
  endforeach()
endfunction()
