# The backends' tests sit in tests/serial/tty, net and ports, as their sources
# do under src/serial; one program runs them with the service's.
file(GLOB backend_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/serial/*/*_test.cpp)
target_sources(${name}_tests PRIVATE ${backend_tests})
target_link_libraries(${name}_tests PRIVATE ok_serial_ports)
# The network port tests talk to peers of their own on the loopback address.
target_sources(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/net_peers.cpp)
# The TLS port tests make certificates with openssl and meet a real ser2net.
target_sources(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/tls_peers.cpp)
# A TLS server of the tests' own, over OpenSSL, for what ser2net cannot be told to do.
target_sources(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/tls_server.cpp)
target_link_libraries(${name}_tests PRIVATE OpenSSL::SSL)
