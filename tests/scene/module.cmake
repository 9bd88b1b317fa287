# The import tests run scenetool, call its importer library and read the models with
# Assimp itself; the imported models are played by the player itself.
if(TARGET PkgConfig::ASSIMP AND TARGET scenetool)
  target_link_libraries(scene_tests PRIVATE scene_import PkgConfig::ASSIMP)
  add_dependencies(scene_tests scenetool moonquarry)
else()
  file(GLOB SCENE_IMPORT_TESTS ${CMAKE_CURRENT_LIST_DIR}/Import*Tests.cpp ${CMAKE_CURRENT_LIST_DIR}/ProjectImportTests.cpp)
  set_source_files_properties(${SCENE_IMPORT_TESTS} PROPERTIES HEADER_FILE_ONLY ON)
endif()
# scenetool's check of the files it writes is tried here on hand-made projects.
target_sources(scene_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/scenetool/SceneCheck.cpp)
target_include_directories(scene_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/scenetool)
