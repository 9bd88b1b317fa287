# The scene image tests draw through the Scene and Image effects and use the render
# context fixture of the gpu tests and the headless display of the effect image tests.
target_include_directories(renderimages_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/gpu ${CMAKE_SOURCE_DIR}/tests/effects)
