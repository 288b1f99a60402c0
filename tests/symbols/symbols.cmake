# The exported dynamic symbols of the shared library.
add_test(NAME exported_symbols
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/symbols/check_exports.sh
    $<TARGET_FILE:cadrixping> ${CMAKE_NM})
set_tests_properties(exported_symbols PROPERTIES LABELS cpp)

# A C program (compiled as C) that includes the headers of the exported
# functions and runs one whole request against the shipped library, on the
# reference model.
add_executable(flat_interface_c ${CMAKE_CURRENT_SOURCE_DIR}/symbols/flat_interface_c.c)
target_include_directories(flat_interface_c PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(flat_interface_c PRIVATE cadrixping Threads::Threads)
set_target_properties(flat_interface_c PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
  C_EXTENSIONS OFF)
target_compile_options(flat_interface_c PRIVATE -pedantic-errors)
cadrix_strict(flat_interface_c)
if(TARGET cadrix_reference_model_files)
  add_dependencies(flat_interface_c cadrix_reference_model_files)
endif()
add_test(NAME flat_interface_c COMMAND flat_interface_c ${CADRIX_REFERENCE_MODEL_DIR})
set_tests_properties(flat_interface_c PROPERTIES LABELS cpp)
