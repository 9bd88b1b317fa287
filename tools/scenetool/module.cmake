# scenetool: makes scene data (scene files, geometry files, scenes.bin) from models
# through Assimp or from a hand-written text description, and dumps such files.
file(GLOB SCENETOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(scenetool ${SCENETOOL_SOURCES})
target_link_libraries(scenetool PRIVATE moonquarry_core)
if(TARGET PkgConfig::ASSIMP)
  target_link_libraries(scenetool PRIVATE PkgConfig::ASSIMP)
  target_compile_definitions(scenetool PRIVATE SCENETOOL_WITH_ASSIMP=1)
endif()
