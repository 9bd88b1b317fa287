# The renderer tests build scenes with the scene fixtures and draw with the render
# context of the effect tests.
target_include_directories(render_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/gpu ${CMAKE_SOURCE_DIR}/tests/scene)
