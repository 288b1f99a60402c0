# The threaded tests build the reference model in memory.
target_link_libraries(${CADRIX_SUITE} PRIVATE cadrix_reference_model)
