# The windowed Present test reads the window's pixels back from the X server.
find_package(X11 REQUIRED)
target_link_libraries(gl_tests PRIVATE X11::X11)
