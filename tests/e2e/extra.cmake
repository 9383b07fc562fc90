# The terminal tests run real programs in tmux.
add_dependencies(${name}_tests formsdemo)
target_compile_definitions(${name}_tests PRIVATE FORMSDEMO_PATH="$<TARGET_FILE:formsdemo>")
# The order road runs the real program against the simulated modem and host.
add_dependencies(${name}_tests orderkit modemsim)
# The network port road meets an RFC 2217 server of the tests' own.
target_sources(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/net_peers.cpp)
target_link_libraries(${name}_tests PRIVATE ok_serial)
# The TLS road makes certificates with openssl for its ser2net.
target_sources(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/tls_peers.cpp)
# The printing road prints through a CUPS scheduler of the test's own.
target_sources(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/cups_peers.cpp)
