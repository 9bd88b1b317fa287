# The demo tests run the asset generators and the demo tools, and read the libraries
# the player and the packed sample demo need (sample-demo is defined later, with the
# demos).
add_dependencies(demo_tests demosynth demoart demomake moonquarry sample-demo)
# The packed demo's settings dialog is found and closed on the test's display with Xlib,
# with a stand-in module of the same name beside the program (lib/).
if(TARGET settings_dialog)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  target_link_libraries(demo_tests PRIVATE PkgConfig::X11)
  target_compile_definitions(demo_tests PRIVATE MOONQUARRY_SETTINGS_WINDOW=1)
  add_library(stray_settings_module MODULE ${CMAKE_CURRENT_LIST_DIR}/StraySettingsModule.c)
  set_target_properties(stray_settings_module PROPERTIES OUTPUT_NAME moonquarry-stray-settings)
  add_dependencies(demo_tests stray_settings_module)
endif()
# A stranger's library planted beside a program under the FMOD module's name: it leaves
# a mark when it is loaded (lib/).
add_library(planted_module MODULE ${CMAKE_CURRENT_LIST_DIR}/PlantedModule.c)
set_target_properties(planted_module PROPERTIES OUTPUT_NAME moonquarry-planted)
add_dependencies(demo_tests planted_module)
