# A small module whose bytes the tests of modules carried in memory load (lib/).
add_library(embedded_module_fixture MODULE ${CMAKE_CURRENT_LIST_DIR}/EmbeddedFixture.c)
set_target_properties(embedded_module_fixture PROPERTIES OUTPUT_NAME moonquarry-embedded-fixture)
add_dependencies(platform_tests embedded_module_fixture)
