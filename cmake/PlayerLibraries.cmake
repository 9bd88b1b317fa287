# What the player links besides SDL, chosen so that a packed demo runs on a desktop
# with nothing installed by hand (tests/demo checks its needed libraries):
# - the UnRAR library and stb from their static archives (neither is on desktops);
# - the music decoders (libFLAC, libvorbisfile, libopusfile with libopus, libogg)
#   and the Speex resampler (libspeexdsp) from their static archives; MP3 through
#   libmpg123, opened when an MP3 plays;
# - FFmpeg's headers only: video capture opens the libraries when it starts;
# - no GTK: the settings dialog's window is a module carried inside the player and
#   loaded when the dialog is shown (src/app/module.cmake);
# - FreeType, fontconfig and libepoxy as shared libraries, as every desktop has them.
# The tools and tests link libsndfile and FFmpeg themselves (media_tools).

function(moonquarry_static_library target name)
  find_library(${target}_ARCHIVE NAMES lib${name}.a REQUIRED)
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${${target}_ARCHIVE})
endfunction()

# The UnRAR library ships as a static archive without a header; its C interface
# is declared in src/archive.
moonquarry_static_library(unrar unrar)

# stb: headers under stb/, implementations in Debian's libstb.
moonquarry_static_library(stb_archive stb)
find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)

moonquarry_static_library(flac_archive FLAC)
moonquarry_static_library(vorbisfile_archive vorbisfile)
moonquarry_static_library(vorbis_archive vorbis)
moonquarry_static_library(opusfile_archive opusfile)
moonquarry_static_library(opus_archive opus)
moonquarry_static_library(ogg_archive ogg)
moonquarry_static_library(speexdsp_archive speexdsp)
add_library(music_decoders INTERFACE)
target_include_directories(music_decoders INTERFACE ${OPUSFILE_INCLUDE_DIRS})
target_link_libraries(music_decoders INTERFACE
  flac_archive vorbisfile_archive vorbis_archive opusfile_archive opus_archive ogg_archive speexdsp_archive m)

# The same decoders as shared libraries, for the FMOD module: Debian's static
# archives of libopus and libFLAC are not built for position-independent code.
pkg_check_modules(MUSIC_DECODERS_SHARED REQUIRED IMPORTED_TARGET flac vorbisfile opusfile speexdsp)
add_library(music_decoders_shared INTERFACE)
target_link_libraries(music_decoders_shared INTERFACE PkgConfig::MUSIC_DECODERS_SHARED)

add_library(ffmpeg_headers INTERFACE)
target_include_directories(ffmpeg_headers INTERFACE ${FFMPEG_INCLUDE_DIRS})

add_library(media_tools INTERFACE)
target_link_libraries(media_tools INTERFACE PkgConfig::SNDFILE PkgConfig::FFMPEG)
