# The import tests run scenetool, call its importer library and read the models with
# Assimp itself.
if(TARGET PkgConfig::ASSIMP AND TARGET scenetool)
  target_link_libraries(scene_tests PRIVATE scene_import PkgConfig::ASSIMP)
  add_dependencies(scene_tests scenetool)
else()
  file(GLOB SCENE_IMPORT_TESTS ${CMAKE_CURRENT_LIST_DIR}/Import*Tests.cpp)
  set_source_files_properties(${SCENE_IMPORT_TESTS} PROPERTIES HEADER_FILE_ONLY ON)
endif()
