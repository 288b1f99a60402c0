# The thread-count test once more in a process of its own, where nothing has
# touched the network runtime before it.
add_test(NAME model_threads COMMAND ${CADRIX_SUITE} --gtest_filter=ModelThreads.*)
set_tests_properties(model_threads PROPERTIES LABELS cpp)
