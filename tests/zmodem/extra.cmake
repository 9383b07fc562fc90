# The interop tests run the send tool against rz.
add_dependencies(${name}_tests zsend)
target_link_libraries(${name}_tests PRIVATE util)

# A short libFuzzer run of the header hunt and decoder (clang only; the
# script builds the target itself). Longer by hand: scripts/fuzz_zmodem.sh 600
find_program(ORDERKIT_CLANGXX clang++)
if(ORDERKIT_CLANGXX)
  add_test(NAME zmodem_header_fuzz
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz_zmodem.sh 10 ${CMAKE_BINARY_DIR})
  set_tests_properties(zmodem_header_fuzz PROPERTIES TIMEOUT 600)
endif()
