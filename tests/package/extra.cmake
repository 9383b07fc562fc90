# The package test builds the package with cpack, unpacks it and runs the
# unpacked programs in tmux.
target_sources(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e/tmux_fixture.cpp)
add_dependencies(${name}_tests orderkit modemsim package_files)
target_compile_definitions(${name}_tests PRIVATE ORDERKIT_CPACK="${CMAKE_CPACK_COMMAND}"
  ORDERKIT_CMAKE="${CMAKE_COMMAND}")
