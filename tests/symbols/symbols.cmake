# The exported dynamic symbols of the shared library, and a C program that
# links against it by the plain names alone.
add_test(NAME exported_symbols
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/symbols/check_exports.sh
    $<TARGET_FILE:cadrixping> ${CMAKE_NM})
set_tests_properties(exported_symbols PROPERTIES LABELS cpp)

add_executable(flat_interface_c ${CMAKE_CURRENT_SOURCE_DIR}/symbols/flat_interface_c.c)
target_include_directories(flat_interface_c PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(flat_interface_c PRIVATE cadrixping)
set_target_properties(flat_interface_c PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON)
cadrix_strict(flat_interface_c)
add_test(NAME flat_interface_c COMMAND flat_interface_c)
set_tests_properties(flat_interface_c PROPERTIES LABELS cpp)
