# SDL for every program of the build: a static library made from the source of
# Debian's SDL2 package (scripts/setup fetches it), configured as SDL's own build
# configures itself, so that it opens the display and sound systems it finds (X11,
# Wayland, PulseAudio, ALSA...) when it starts rather than needing them all to be
# installed. Debian's own libSDL2 links every one of them, so a program linked with
# it runs only where all of them are installed.
#
# Defines the target `sdl2`. Without the source, falls back to the system's shared
# SDL2 with a warning (the packed demos' dependency check then names it).
include(ExternalProject)

set(MOONQUARRY_SDL_SOURCE "" CACHE PATH "SDL2 source folder (default: the one scripts/setup fetches)")
if(NOT MOONQUARRY_SDL_SOURCE)
  file(GLOB sdl_sources LIST_DIRECTORIES true /usr/local/src/moonquarry/libsdl2-2*)
  list(SORT sdl_sources)
  if(sdl_sources)
    list(GET sdl_sources -1 MOONQUARRY_SDL_SOURCE)
  endif()
endif()

add_library(sdl2 INTERFACE)
if(MOONQUARRY_SDL_SOURCE AND EXISTS ${MOONQUARRY_SDL_SOURCE}/CMakeLists.txt)
  message(STATUS "SDL2: static, from ${MOONQUARRY_SDL_SOURCE}")
  set(sdl_prefix ${CMAKE_BINARY_DIR}/sdl2)
  set(sdl_library ${sdl_prefix}/lib/libSDL2.a)
  ExternalProject_Add(sdl2_static
    SOURCE_DIR ${MOONQUARRY_SDL_SOURCE}
    BINARY_DIR ${CMAKE_BINARY_DIR}/sdl2-build
    INSTALL_DIR ${sdl_prefix}
    CMAKE_ARGS
      -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
      -DCMAKE_INSTALL_LIBDIR=lib
      -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
      -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
      -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_STATIC_PIC=ON -DSDL_TEST=OFF
    BUILD_BYPRODUCTS ${sdl_library}
    USES_TERMINAL_CONFIGURE ON
    USES_TERMINAL_BUILD ON)
  file(MAKE_DIRECTORY ${sdl_prefix}/include/SDL2)
  add_library(sdl2_archive STATIC IMPORTED)
  set_target_properties(sdl2_archive PROPERTIES IMPORTED_LOCATION ${sdl_library})
  add_dependencies(sdl2_archive sdl2_static)
  # Both <SDL2/SDL.h> and <SDL.h> find the static build's headers before the system's.
  target_include_directories(sdl2 SYSTEM BEFORE INTERFACE ${sdl_prefix}/include ${sdl_prefix}/include/SDL2)
  target_compile_definitions(sdl2 INTERFACE _REENTRANT)
  target_link_libraries(sdl2 INTERFACE sdl2_archive ${CMAKE_DL_LIBS} m Threads::Threads)
else()
  message(WARNING "SDL2 source not found (run scripts/setup, or set MOONQUARRY_SDL_SOURCE): "
    "linking the system's shared SDL2, which needs every display and sound library it was built with")
  target_link_libraries(sdl2 INTERFACE PkgConfig::SDL2)
endif()
