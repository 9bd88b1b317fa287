# The settings dialog's window: a module on GTK 3, built beside the player and loaded
# when the dialog is shown, so that the player does not need GTK to start (without
# the module it takes the remembered settings). Its picture is painted by demoart.
if(GTK3_FOUND)
  set(settings_picture_png ${CMAKE_BINARY_DIR}/generated/settings_picture.png)
  set(settings_picture_cpp ${CMAKE_BINARY_DIR}/generated/SettingsPicture.cpp)
  add_custom_command(OUTPUT ${settings_picture_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND demoart --settings-picture ${settings_picture_png}
    DEPENDS demoart
    COMMENT "Painting the settings dialog's picture"
    VERBATIM)
  add_custom_command(OUTPUT ${settings_picture_cpp}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${settings_picture_png} -DOUTPUT=${settings_picture_cpp}
            -DNAME=settingsPicture -P ${CMAKE_CURRENT_LIST_DIR}/gtk/EmbedFile.cmake
    DEPENDS ${settings_picture_png} ${CMAKE_CURRENT_LIST_DIR}/gtk/EmbedFile.cmake
    VERBATIM)
  add_library(settings_dialog MODULE ${CMAKE_CURRENT_LIST_DIR}/gtk/SettingsWindowGtk.cpp ${settings_picture_cpp})
  set_target_properties(settings_dialog PROPERTIES
    OUTPUT_NAME moonquarry-settings-dialog
    PREFIX lib
    SUFFIX .so
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(settings_dialog PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(settings_dialog PRIVATE PkgConfig::GTK3)
  target_link_options(settings_dialog PRIVATE -Wl,--no-undefined)
  # The player is defined after the modules are read.
  cmake_language(DEFER CALL add_dependencies moonquarry settings_dialog)
endif()
