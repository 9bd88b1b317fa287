# The command tests draw the slots through the render context of the effect tests.
target_include_directories(script_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/gpu)
