# The settings dialog's window: a module on GTK 3, carried inside the player and loaded
# from memory when the dialog is shown, so that the player does not need GTK to start
# (where the module cannot be loaded it takes the remembered settings) and a packed
# demo copied on its own still has its dialog. Its picture is painted by demoart.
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
  # Named as settingsWindowModuleName says; in lib/, since the player does not look for it.
  set_target_properties(settings_dialog PROPERTIES
    OUTPUT_NAME moonquarry-settings-dialog
    PREFIX lib
    SUFFIX .so
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(settings_dialog PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(settings_dialog PRIVATE PkgConfig::GTK3)
  # Under clang's sanitizers the module takes their runtime from the program, so its
  # symbols stay undefined there.
  target_link_options(settings_dialog PRIVATE $<$<NOT:$<BOOL:${MOONQUARRY_SANITIZE}>>:-Wl,--no-undefined>)

  # The player's copy has no debugging data. The assembler includes it with .incbin:
  # the object is rebuilt whenever the stripped module changes.
  enable_language(ASM)
  set(settings_window_stripped ${CMAKE_BINARY_DIR}/generated/libmoonquarry-settings-dialog.stripped.so)
  add_custom_command(OUTPUT ${settings_window_stripped}
    COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${settings_window_stripped} $<TARGET_FILE:settings_dialog>
    DEPENDS settings_dialog
    COMMENT "Stripping the settings dialog's module for the player"
    VERBATIM)
  set(settings_window_object ${CMAKE_CURRENT_LIST_DIR}/gtk/SettingsWindowModule.S)
  set_source_files_properties(${settings_window_object} PROPERTIES
    OBJECT_DEPENDS ${settings_window_stripped}
    COMPILE_DEFINITIONS "MODULE_FILE=\"${settings_window_stripped}\"")
  # The player is defined after the modules are read.
  function(moonquarry_embed_settings_window)
    target_sources(moonquarry PRIVATE ${settings_window_object} ${settings_window_stripped})
    target_compile_definitions(moonquarry PRIVATE MOONQUARRY_SETTINGS_WINDOW_EMBEDDED=1)
  endfunction()
  cmake_language(DEFER CALL moonquarry_embed_settings_window)
endif()
