# The main-loop tests draw through the render context the effect tests use.
target_include_directories(app_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/gpu)
