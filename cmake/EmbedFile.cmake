# velmor_embed_file(<target> <symbol> <file>): links the bytes of <file> into <target> as
#   extern "C" const unsigned char <symbol>[];      // the bytes, followed by one 0 byte
#   extern "C" const unsigned char <symbol>_end[];  // one past the last byte of the file
# The file is assembled with .incbin, so a large blob costs no compile time. <file> may be
# the output of a custom command in the same folder; the object is rebuilt when it changes.
enable_language(ASM)

function(velmor_embed_file target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(asm "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S")
  file(CONFIGURE OUTPUT "${asm}" CONTENT [=[
  .section .rodata
  .balign 16
  .global @symbol@
  .global @symbol@_end
@symbol@:
  .incbin "@abs@"
@symbol@_end:
  .byte 0
  .section .note.GNU-stack,"",@progbits
]=] @ONLY)
  target_sources(${target} PRIVATE "${asm}")
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${abs}")
endfunction()
