# The effects benchmark creates its effects by name: it needs every registered kind.
set_target_properties(effects_bench PROPERTIES MOONQUARRY_ALL_EFFECTS ON)
