# The standalone tests run build/modemsim itself.
add_dependencies(${name}_tests modemsim)
