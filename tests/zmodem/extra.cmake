# The interop tests run the send tool against rz.
add_dependencies(${name}_tests zsend)
target_link_libraries(${name}_tests PRIVATE util)
