# The network port tests talk to peers of their own on the loopback address.
target_sources(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/net_peers.cpp)
