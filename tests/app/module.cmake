# The main-loop tests draw through the render context the effect tests use.
target_include_directories(app_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/gpu)
# The settings choice loads a module without a window (tests/platform's).
add_dependencies(app_tests embedded_module_fixture)
# The settings window test drives the GTK dialog of the window module in-process.
if(TARGET settings_dialog)
  # Keys are typed on the virtual X server's keyboard through XTest.
  pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst x11)
  target_link_libraries(app_tests PRIVATE PkgConfig::GTK3 PkgConfig::XTST)
  target_compile_definitions(app_tests PRIVATE MOONQUARRY_SETTINGS_WINDOW=1)
  add_dependencies(app_tests settings_dialog)
endif()
