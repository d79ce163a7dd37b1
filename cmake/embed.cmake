# corvanel_embed(TARGET BASE_DIR FILES...): compiles the files into TARGET as a table looked up
# by their path relative to BASE_DIR (see core/src/util/embedded.h).
function(corvanel_embed target base_dir)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded.cpp")
  string(REPLACE ";" "|" file_list "${ARGN}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${out}" "-DBASE=${base_dir}" "-DFILES=${file_list}"
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake"
    DEPENDS ${ARGN} "${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake"
    COMMENT "Embedding data files into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
