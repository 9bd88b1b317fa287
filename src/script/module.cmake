# The command types register themselves from static initialisers in object files
# nothing else refers to; ask the linker for their anchors so that every program
# linking the core library gets all five.
foreach(type 2 3 4 7 8)
  target_link_options(moonquarry_core INTERFACE "LINKER:--undefined=moonquarry_link_command_${type}")
endforeach()
