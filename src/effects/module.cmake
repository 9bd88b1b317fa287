# Every effect kind registers itself with MOONQUARRY_REGISTER_EFFECT(Kind, factory)
# from a static initialiser in an object file nothing else refers to. The player (and
# every program whose MOONQUARRY_ALL_EFFECTS property is on) asks the linker for each
# kind's anchor, so it has them all; other programs link only what they use.
file(GLOB effect_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${effect_sources})
set(wants_all_effects
  "$<OR:$<STREQUAL:$<TARGET_PROPERTY:NAME>,moonquarry>,$<BOOL:$<TARGET_PROPERTY:MOONQUARRY_ALL_EFFECTS>>>")
foreach(source ${effect_sources})
  file(STRINGS ${source} registrations REGEX "^MOONQUARRY_REGISTER_EFFECT\\(")
  foreach(line ${registrations})
    string(REGEX REPLACE "^MOONQUARRY_REGISTER_EFFECT\\(([A-Za-z0-9_]+).*" "\\1" kind "${line}")
    target_link_options(moonquarry_core INTERFACE
      "$<${wants_all_effects}:LINKER:--undefined=moonquarry_link_effect_${kind}>")
  endforeach()
endforeach()
