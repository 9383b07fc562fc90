# The terminal tests run real programs in tmux.
add_dependencies(${name}_tests formsdemo)
target_compile_definitions(${name}_tests PRIVATE FORMSDEMO_PATH="$<TARGET_FILE:formsdemo>")
# The order road runs the real program against the simulated modem and host.
add_dependencies(${name}_tests orderkit modemsim)
