# The leak and soak program of tests/soak. ctest runs a short soak (label
# cpp, so the sanitizer pass runs it under LeakSanitizer); scripts/ci-soak.sh
# runs the full 10,000 cycles of each kind.
set(CADRIX_SOAK_DIR ${CMAKE_CURRENT_SOURCE_DIR}/soak)

add_executable(cadrix_soak ${CADRIX_SOAK_DIR}/soak.cpp)
target_link_libraries(cadrix_soak PRIVATE cadrix_host)
target_include_directories(cadrix_soak PRIVATE ${PROJECT_SOURCE_DIR})
cadrix_strict(cadrix_soak)
if(TARGET cadrix_reference_model_files)
  add_dependencies(cadrix_soak cadrix_reference_model_files)
endif()
add_test(NAME soak_short COMMAND cadrix_soak --model ${CADRIX_REFERENCE_MODEL_DIR}
  --scratch ${CMAKE_CURRENT_BINARY_DIR}/soak-scratch --cycles 300)
set_tests_properties(soak_short PROPERTIES LABELS cpp)

# Every entry point on the extreme sizes and aspects; large images, so it
# runs on its own with a time limit that a loop without end would pass.
add_executable(extreme_sizes_tests ${CADRIX_SOAK_DIR}/extreme_sizes_test.cpp)
target_link_libraries(extreme_sizes_tests PRIVATE GTest::gtest_main cadrix_host)
target_include_directories(extreme_sizes_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(extreme_sizes_tests PRIVATE
  CADRIX_REFERENCE_MODEL_DIR="${CADRIX_REFERENCE_MODEL_DIR}")
cadrix_strict(extreme_sizes_tests)
if(TARGET cadrix_reference_model_files)
  add_dependencies(extreme_sizes_tests cadrix_reference_model_files)
endif()
add_test(NAME extreme_sizes_tests COMMAND extreme_sizes_tests)
set_tests_properties(extreme_sizes_tests PROPERTIES LABELS cpp TIMEOUT 600)
