# The allocation-failure sweep of tests/alloc: a program of its own, since it
# replaces the allocator of its whole process. scripts/alloc-sweep.sh runs it
# (CI a stride of its points, in the sanitizer build); ctest does not, so the
# README's test command and the armhf run keep their time. Host builds only.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
set(CADRIX_ALLOC_DIR ${CMAKE_CURRENT_SOURCE_DIR}/alloc)

add_executable(cadrix_alloc_sweep ${CADRIX_ALLOC_DIR}/alloc_sweep.cpp
  ${CADRIX_ALLOC_DIR}/failing_allocator.cpp)
target_link_libraries(cadrix_alloc_sweep PRIVATE cadrix_host ${CMAKE_DL_LIBS})
target_include_directories(cadrix_alloc_sweep PRIVATE ${PROJECT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(cadrix_alloc_sweep PRIVATE
  CADRIX_REFERENCE_MODEL_DIR="${CADRIX_REFERENCE_MODEL_DIR}"
  CADRIX_ALLOC_LSAN_SUPPRESSIONS="${CADRIX_ALLOC_DIR}/lsan.supp")
# The replacements run before the sanitizer runtime has started (the dynamic
# loader allocates through them): their code stays uninstrumented, so the
# build tells it whether the sanitizer is there.
set_source_files_properties(${CADRIX_ALLOC_DIR}/failing_allocator.cpp PROPERTIES
  COMPILE_OPTIONS -fno-sanitize=all)
if(CADRIX_SANITIZE)
  set_source_files_properties(${CADRIX_ALLOC_DIR}/failing_allocator.cpp PROPERTIES
    COMPILE_DEFINITIONS CADRIX_ALLOC_ASAN=1)
endif()
# The replacements of malloc and operator new must be in the dynamic symbol
# table, where the shared libraries' calls find them first.
set_target_properties(cadrix_alloc_sweep PROPERTIES ENABLE_EXPORTS ON)
cadrix_strict(cadrix_alloc_sweep)
if(TARGET cadrix_reference_model_files)
  add_dependencies(cadrix_alloc_sweep cadrix_reference_model_files)
endif()
