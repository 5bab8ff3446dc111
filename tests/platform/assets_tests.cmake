# The embedded asset table: lookup, resolver, generator.
tessaron_add_test(platform_assets_test
  SOURCES assets_hash_test.cpp assets_resolve_test.cpp assets_generator_test.cpp
  LIBS tessaron_asset_gen LABELS unit)

# The table compiled from ui/dist, when there is a built interface.
if(TARGET tessaron_embedded_assets AND EXISTS "${TESSARON_UI_DIST}/index.html")
  tessaron_add_test(platform_assets_embedded_test SOURCES assets_embedded_test.cpp
    LIBS tessaron_embedded_assets tessaron_asset_gen LABELS unit)
  target_compile_definitions(platform_assets_embedded_test PRIVATE TESSARON_UI_DIST="${TESSARON_UI_DIST}")
endif()

# Without a built interface, the build step says what to do.
add_test(NAME platform_embed_assets_without_interface
         COMMAND embed_assets ${CMAKE_CURRENT_BINARY_DIR}/no-such-dist ${CMAKE_CURRENT_BINARY_DIR}/unused.cpp
                 ${CMAKE_CURRENT_BINARY_DIR}/unused.bin)
set_tests_properties(platform_embed_assets_without_interface PROPERTIES
  LABELS unit PASS_REGULAR_EXPRESSION "has no built interface: run `npm run build` in ui/ first")
