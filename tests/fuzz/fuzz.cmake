# The fuzz targets of tests/fuzz. Every build replays each target over the
# seed corpus that the repository holds (ctest: fuzz_<name>_corpus). With
# CADRIX_FUZZ=ON and clang (scripts/ci-fuzz.sh) the targets are also built as
# libFuzzer programs fuzz_<name>, under AddressSanitizer and
# UndefinedBehaviorSanitizer, with the library's code instrumented for
# coverage.
option(CADRIX_FUZZ "Build the libFuzzer programs (clang only, with CADRIX_SANITIZE=ON)" OFF)

set(CADRIX_FUZZ_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
set(CADRIX_FUZZ_CORPUS ${CADRIX_FUZZ_DIR}/corpus)

set(CADRIX_FUZZ_TARGETS model requests boxes convert)
set(CADRIX_FUZZ_LIBS_model cadrix_host)
set(CADRIX_FUZZ_LIBS_requests cadrix_host)
set(CADRIX_FUZZ_LIBS_boxes cadrix_engine)
set(CADRIX_FUZZ_LIBS_convert cadrix_convert)

function(cadrix_fuzz_includes target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}
    ${CADRIX_FUZZ_DIR})
endfunction()

foreach(name ${CADRIX_FUZZ_TARGETS})
  add_executable(fuzz_${name}_replay ${CADRIX_FUZZ_DIR}/fuzz_${name}.cpp
    ${CADRIX_FUZZ_DIR}/replay_main.cpp)
  target_link_libraries(fuzz_${name}_replay PRIVATE ${CADRIX_FUZZ_LIBS_${name}})
  cadrix_fuzz_includes(fuzz_${name}_replay)
  cadrix_strict(fuzz_${name}_replay)
  add_test(NAME fuzz_${name}_corpus
    COMMAND fuzz_${name}_replay ${CADRIX_FUZZ_CORPUS}/${name})
  set_tests_properties(fuzz_${name}_corpus PROPERTIES LABELS cpp)
endforeach()

# One test for each fault the targets found, beside its input in the corpus.
add_executable(fuzz_regression_tests ${CADRIX_FUZZ_DIR}/regressions_test.cpp)
target_link_libraries(fuzz_regression_tests PRIVATE GTest::gtest_main cadrix_host)
cadrix_fuzz_includes(fuzz_regression_tests)
cadrix_strict(fuzz_regression_tests)
add_test(NAME fuzz_regression_tests COMMAND fuzz_regression_tests)
set_tests_properties(fuzz_regression_tests PROPERTIES LABELS cpp)

# Writes the generated seeds; run by hand (see make_seeds.cpp).
add_executable(fuzz_seeds ${CADRIX_FUZZ_DIR}/make_seeds.cpp)
target_link_libraries(fuzz_seeds PRIVATE cadrix_reference_model cadrix_model)
cadrix_fuzz_includes(fuzz_seeds)
cadrix_strict(fuzz_seeds)

if(CADRIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CADRIX_FUZZ needs clang (libFuzzer): configure with "
      "-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  if(NOT CADRIX_SANITIZE)
    message(FATAL_ERROR "CADRIX_FUZZ needs -DCADRIX_SANITIZE=ON (ASan and UBSan)")
  endif()
  # Coverage feedback from the library's own code, not only the targets'.
  foreach(lib cadrix_platform cadrix_convert cadrix_model cadrix_engine cadrix_host_objects
      cadrix_startup)
    if(TARGET ${lib})
      target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
  add_custom_target(fuzz_targets)
  foreach(name ${CADRIX_FUZZ_TARGETS})
    add_executable(fuzz_${name} ${CADRIX_FUZZ_DIR}/fuzz_${name}.cpp)
    target_link_libraries(fuzz_${name} PRIVATE ${CADRIX_FUZZ_LIBS_${name}})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    cadrix_fuzz_includes(fuzz_${name})
    cadrix_strict(fuzz_${name})
    add_dependencies(fuzz_targets fuzz_${name})
  endforeach()
endif()

# The leak and soak check and the extreme sizes live beside the fuzz targets.
include(${CMAKE_CURRENT_SOURCE_DIR}/soak/soak.cmake OPTIONAL)
