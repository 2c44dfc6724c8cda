# Assembles the package folder that install mode reads and packs it as a ZIP; run by the
# tavolin-package target as `cmake -P`. Inputs (-D):
#   PACKAGE_DIR      the package folder to (re)create; its name is the ZIP's top folder
#   ZIP              the ZIP to write
#   HOST             the tavolin-host executable
#   NM               the tavolin-nm executable, or empty when there is none
#   INSTALL_COMMAND  the install.command script
#   YTDLP, FFMPEG, FFPROBE   the tools to ship, from the TAVOLIN_PACKAGE_* cache variables
cmake_minimum_required(VERSION 3.25)

foreach(tool yt-dlp:YTDLP ffmpeg:FFMPEG ffprobe:FFPROBE)
  string(REPLACE ":" ";" tool "${tool}")
  list(GET tool 0 name)
  list(GET tool 1 variable)
  if("${${variable}}" STREQUAL "")
    message(FATAL_ERROR
      "The package needs the ${name} to ship: configure with -DTAVOLIN_PACKAGE_${variable}=<path> "
      "(TAVOLIN_PACKAGE_YTDLP, TAVOLIN_PACKAGE_FFMPEG and TAVOLIN_PACKAGE_FFPROBE; on Debian "
      "/usr/bin/yt-dlp, /usr/bin/ffmpeg and /usr/bin/ffprobe).")
  endif()
endforeach()

# Each file as it stands in the package, after the file it is copied from.
set(contents
  "${HOST}" tavolin-host
  "${INSTALL_COMMAND}" install.command
  "${YTDLP}" tools/yt-dlp
  "${FFMPEG}" tools/amd64/ffmpeg
  "${FFPROBE}" tools/amd64/ffprobe)
if(NOT "${NM}" STREQUAL "")
  list(APPEND contents "${NM}" tavolin-nm)
endif()

# The installer refuses a tool that is missing or empty; refuse it here first, by its path.
set(pairs ${contents})
while(pairs)
  list(POP_FRONT pairs source name)
  if(NOT EXISTS "${source}" OR IS_DIRECTORY "${source}")
    message(FATAL_ERROR "Not a file, for ${name} in the package: ${source}")
  endif()
  file(SIZE "${source}" size)
  if(size EQUAL 0)
    message(FATAL_ERROR "Empty, for ${name} in the package: ${source}")
  endif()
endwhile()

# Start afresh, so nothing of an earlier package (a tool since dropped) is packed again.
file(REMOVE_RECURSE "${PACKAGE_DIR}" "${ZIP}")
file(MAKE_DIRECTORY "${PACKAGE_DIR}/tools/amd64")
set(pairs ${contents})
while(pairs)
  list(POP_FRONT pairs source name)
  # COPY_FILE copies what a symbolic link points to, never the link.
  file(COPY_FILE "${source}" "${PACKAGE_DIR}/${name}")
endwhile()

# Everything in the package may be read and run by anyone; the installer narrows the modes of
# its copies. Set here, not inherited from the sources or the umask, because the ZIP keeps them
# and Archive Utility restores them.
file(GLOB_RECURSE packed LIST_DIRECTORIES true "${PACKAGE_DIR}/*")
file(CHMOD "${PACKAGE_DIR}" ${packed} PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# CMake's ZIP writer stores each entry's Unix mode, so the execute bits survive the trip.
get_filename_component(parent "${PACKAGE_DIR}" DIRECTORY)
get_filename_component(top "${PACKAGE_DIR}" NAME)
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip -- "${top}"
  WORKING_DIRECTORY "${parent}"
  RESULT_VARIABLE packed_status)
if(NOT packed_status EQUAL 0)
  file(REMOVE "${ZIP}")
  message(FATAL_ERROR "Packing ${ZIP} failed: ${packed_status}")
endif()
