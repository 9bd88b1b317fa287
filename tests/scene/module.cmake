# The import test runs scenetool and reads the model with Assimp itself.
if(TARGET PkgConfig::ASSIMP AND TARGET scenetool)
  target_link_libraries(scene_tests PRIVATE PkgConfig::ASSIMP)
  add_dependencies(scene_tests scenetool)
else()
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/ImportTests.cpp PROPERTIES HEADER_FILE_ONLY ON)
endif()
