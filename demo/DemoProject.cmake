# moonquarry_demo(): builds a demo project folder of this repository into a packed
# player program in bin/, with its music file beside it, through demomake.
#
#   moonquarry_demo(NAME
#       PROJECT    folder with timeline.txt, targets.txt, textures.txt, scenes/, music.txt, data/
#       [MUSIC     music file, when it is generated rather than in the folder]
#       [EXTRA_DIRS folders of generated data files...]
#       [DEPENDS   files or targets that make them...])
#
# The program is bin/NAME; the target that builds it is NAME (part of ALL).
include_guard(GLOBAL)

function(moonquarry_demo name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PROJECT;MUSIC" "EXTRA_DIRS;DEPENDS")
  if(NOT ARG_PROJECT)
    message(FATAL_ERROR "moonquarry_demo(${name}): PROJECT is required")
  endif()
  if(NOT TARGET demomake OR NOT TARGET demopack)
    message(STATUS "Demo ${name}: not built until demomake and demopack exist")
    return()
  endif()

  set(output ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name})
  set(byproducts)
  if(EXISTS ${ARG_PROJECT}/music.txt)
    file(READ ${ARG_PROJECT}/music.txt music_name)
    string(STRIP "${music_name}" music_name)
    set(byproducts ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${music_name})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_PROJECT}/music.txt)

  set(args ${ARG_PROJECT} -o ${output} --tools $<TARGET_FILE_DIR:demomake> --player $<TARGET_FILE:moonquarry>)
  if(ARG_MUSIC)
    list(APPEND args --music ${ARG_MUSIC})
  endif()
  foreach(dir ${ARG_EXTRA_DIRS})
    list(APPEND args --extra ${dir})
  endforeach()

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_PROJECT}/*.txt ${ARG_PROJECT}/data/*)
  add_custom_command(OUTPUT ${output}
    BYPRODUCTS ${byproducts}
    COMMAND demomake ${args}
    DEPENDS demomake demopack moonquarry ${sources} ${ARG_DEPENDS}
    COMMENT "Packing demo ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${output})
endfunction()
