# The import test runs scenetool and reads the model with Assimp itself.
if(TARGET PkgConfig::ASSIMP AND TARGET scenetool)
  target_link_libraries(scene_tests PRIVATE PkgConfig::ASSIMP)
  # The imported models are played by the player itself.
  add_dependencies(scene_tests scenetool moonquarry)
else()
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/ImportTests.cpp ${CMAKE_CURRENT_LIST_DIR}/ProjectImportTests.cpp
    PROPERTIES HEADER_FILE_ONLY ON)
endif()
# scenetool's check of the files it writes is tried here on hand-made projects.
target_sources(scene_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/scenetool/SceneCheck.cpp)
target_include_directories(scene_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/scenetool)
