# The import benchmark runs the importer library on the walking figure of the tests'
# fixtures.
if(TARGET import_bench)
  target_link_libraries(import_bench PRIVATE scene_import)
endif()
