# The printing tests script the forms run time's in-memory screen.
target_link_libraries(${name}_tests PRIVATE ok_forms ok_forms_runtime ok_shell ok_platform)
# Deletes and flushes to disk can be hooked (links planted in a race).
target_sources(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/file_call_hooks.cpp)
# A CUPS scheduler of the test's own.
target_sources(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/cups_peers.cpp)
