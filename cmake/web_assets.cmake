# corvanel_web_assets(TARGET): packs app/web (our pages and the libraries' release files from
# app/web/node_modules) into a generated source of TARGET (see tools/pack_web_assets.py).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
function(corvanel_web_assets target)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_web_assets.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tools/pack_web_assets.py"
            "${CMAKE_SOURCE_DIR}/app/web" "${out}" "${out}.d"
    DEPFILE "${out}.d"
    DEPENDS "${CMAKE_SOURCE_DIR}/tools/pack_web_assets.py"
    COMMENT "Packing the page files into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
