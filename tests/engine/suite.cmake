# The end-to-end detection test reads the reference model written at build time.
if(TARGET cadrix_reference_model_files)
  add_dependencies(${CADRIX_SUITE} cadrix_reference_model_files)
  target_compile_definitions(${CADRIX_SUITE} PRIVATE
    CADRIX_REFERENCE_MODEL_DIR="${CADRIX_REFERENCE_MODEL_DIR}")
endif()
# The hostile-map requests are asked through the flat interface, for its codes.
target_link_libraries(${CADRIX_SUITE} PRIVATE cadrix_host)
