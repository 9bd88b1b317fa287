# The music tests load the FMOD module from lib/ and place copies of it beside test programs.
add_dependencies(music_tests fmod_module)
