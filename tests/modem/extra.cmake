target_link_libraries(${name}_tests PRIVATE ok_modemsim)
