# The printing tests script the forms run time's in-memory screen.
target_link_libraries(${name}_tests PRIVATE ok_forms ok_forms_runtime ok_shell ok_platform)
