# The shipped programs and the instruments folder sit together in <build>/bin,
# laid out as they ship, so each program finds the others beside itself.
set(VELMOR_BIN_DIR "${CMAKE_BINARY_DIR}/bin")

function(velmor_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VELMOR_BIN_DIR}")
endfunction()
