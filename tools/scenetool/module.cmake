# scenetool: makes scene data (scene files, geometry files, scenes.bin) from models
# through Assimp or from a hand-written text description, and dumps such files.
# The importer is a library of its own, which the tests and benchmarks also use.
file(GLOB SCENETOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
set(SCENE_IMPORT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/SceneImport.cpp ${CMAKE_CURRENT_LIST_DIR}/BoneGroups.cpp)
file(GLOB SCENE_IMPORT_ASSIMP_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/Import*.cpp ${CMAKE_CURRENT_LIST_DIR}/ModelBounds.cpp)
list(REMOVE_ITEM SCENETOOL_SOURCES ${SCENE_IMPORT_SOURCES} ${SCENE_IMPORT_ASSIMP_SOURCES})
add_library(scene_import STATIC ${SCENE_IMPORT_SOURCES})
target_include_directories(scene_import PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(scene_import PUBLIC moonquarry_core)
if(TARGET PkgConfig::ASSIMP)
  target_sources(scene_import PRIVATE ${SCENE_IMPORT_ASSIMP_SOURCES})
  target_link_libraries(scene_import PUBLIC PkgConfig::ASSIMP)
  target_compile_definitions(scene_import PUBLIC SCENETOOL_WITH_ASSIMP=1)
endif()
add_executable(scenetool ${SCENETOOL_SOURCES})
target_link_libraries(scenetool PRIVATE moonquarry_core scene_import)
