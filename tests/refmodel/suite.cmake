# The suite reads the files the build wrote and writes its own copies next to its binary.
target_compile_definitions(${CADRIX_SUITE} PRIVATE
  CADRIX_REFERENCE_MODEL_DIR="${CADRIX_REFERENCE_MODEL_DIR}"
  CADRIX_REFMODEL_SCRATCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/refmodel-scratch")
add_dependencies(${CADRIX_SUITE} cadrix_reference_model_files)
