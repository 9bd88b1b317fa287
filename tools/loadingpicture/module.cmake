# The loading screen's picture is painted by this program when the player is built
# and embedded in the core library as a generated source (no image is kept in the
# repository). The program itself does not link the core library, which embeds its
# output.
add_executable(loadingpicture ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_include_directories(loadingpicture PRIVATE ${STB_INCLUDE_DIR})
target_link_libraries(loadingpicture PRIVATE stb_archive m)

set(loading_picture_jpg ${CMAKE_BINARY_DIR}/generated/loading_picture.jpg)
set(loading_picture_cpp ${CMAKE_BINARY_DIR}/generated/LoadingPicture.cpp)
add_custom_command(
  OUTPUT ${loading_picture_jpg} ${loading_picture_cpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND loadingpicture ${loading_picture_jpg} ${loading_picture_cpp}
  DEPENDS loadingpicture
  COMMENT "Painting the loading screen's picture"
  VERBATIM)
target_sources(moonquarry_core PRIVATE ${loading_picture_cpp})
