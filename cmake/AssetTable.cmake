# velmor_asset_table(<target> FUNCTION <name> INPUT <folder>): compiles every file below
# <folder> into an asset table and adds it to <target>, reachable as
# `const VELMOR::SHELL::AssetTable& VELMOR::SHELL::<name>()` (shell/AssetTable.h).
# The table is regenerated when a file below <folder> changes, or one is added or removed.
include(EmbedFile)

set(VELMOR_ASSET_QUALITY 11 CACHE STRING "Brotli quality (0-11) of the embedded asset tables")

function(velmor_asset_table target)
  cmake_parse_arguments(ARG "" "FUNCTION;INPUT" "" ${ARGN})
  get_filename_component(input "${ARG_INPUT}" ABSOLUTE)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${input}/*")
  set(cpp "${CMAKE_CURRENT_BINARY_DIR}/${ARG_FUNCTION}_table.cpp")
  set(bin "${CMAKE_CURRENT_BINARY_DIR}/${ARG_FUNCTION}_table.bin")
  add_custom_command(OUTPUT "${cpp}" "${bin}"
    COMMAND velmor_asset_gen "${input}" "${cpp}" "${bin}" ${ARG_FUNCTION} ${VELMOR_ASSET_QUALITY}
    DEPENDS velmor_asset_gen ${inputs}
    COMMENT "Asset table ${ARG_FUNCTION} from ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE "${cpp}")
  velmor_embed_file(${target} velmor_assets_${ARG_FUNCTION}_blob "${bin}")
endfunction()
