# Flushes to disk can be hooked (the save killed at each of them).
target_sources(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/file_call_hooks.cpp)
