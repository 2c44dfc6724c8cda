# The Mac package: target tavolin-package assembles, in the build tree, the folder that install
# mode reads and packs it as "tavolin Video Downloader.zip":
#
#   tavolin Video Downloader/
#     install.command       runs "./tavolin-host install" from its own folder
#     tavolin-host
#     tavolin-nm            when that target is built
#     tools/yt-dlp
#     tools/amd64/ffmpeg
#     tools/amd64/ffprobe
#
# The tools are copied from the paths in the three cache variables below. Without them the
# target is still there, and building it fails, naming the variable to set. With them, and with
# the tests on, ctest packs the built programs the same way and installs from that ZIP
# (tests/package).

set(TAVOLIN_PACKAGE_YTDLP "" CACHE FILEPATH "yt-dlp to ship in the package")
set(TAVOLIN_PACKAGE_FFMPEG "" CACHE FILEPATH "ffmpeg to ship in the package")
set(TAVOLIN_PACKAGE_FFPROBE "" CACHE FILEPATH "ffprobe to ship in the package")

# yt-dlp re-encodes every download that is not MP4 with ffmpeg's h264_videotoolbox, which only
# an ffmpeg built for macOS with VideoToolbox has: a Mac package's ffmpeg must carry the encoder's
# name in each of its architectures, or those downloads fail on the Macs that run that slice.
# The scan is scripts/mac/check_macho.py's, the one scripts/build-mac.sh runs on its tools: it
# reads the universal header with every offset and size checked against the file, and looks for
# the name within each slice's own bytes, so a name across a slice's end or in the padding between
# slices does not count. CMake's language has no bounded byte search (file(READ ... HEX) would
# hold a 100 MB ffmpeg as 200 MB of text, file(STRINGS) sees no slices), so Python 3 is required
# to check a Mac package's ffmpeg; without it configuring stops and says so, never passing an
# ffmpeg it did not look at.
function(tavolin_check_videotoolbox path)
  find_package(Python3 3.9 COMPONENTS Interpreter QUIET)
  if(NOT Python3_Interpreter_FOUND)
    message(FATAL_ERROR "TAVOLIN_PACKAGE_FFMPEG cannot be checked for the h264_videotoolbox "
                        "encoder without Python 3.9 or later (scripts/mac/check_macho.py): '${path}'")
  endif()
  execute_process(
    COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/scripts/mac/check_macho.py" --is-macho
            --every-slice-holds h264_videotoolbox "${path}"
    RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(NOT status EQUAL 0)
    string(STRIP "${report}" report)
    message(FATAL_ERROR "TAVOLIN_PACKAGE_FFMPEG has no h264_videotoolbox encoder in every "
                        "architecture: '${path}'\n${report}\nEvery download that is not MP4 is "
                        "re-encoded with that encoder: give a macOS build of ffmpeg with "
                        "VideoToolbox in each architecture it holds.")
  endif()
endfunction()

set(tavolin_package_tools_given ON)
foreach(tool YTDLP FFMPEG FFPROBE)
  set(path "${TAVOLIN_PACKAGE_${tool}}")
  if(path STREQUAL "")
    set(tavolin_package_tools_given OFF)
  elseif(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    message(FATAL_ERROR "TAVOLIN_PACKAGE_${tool} is not a file: '${path}'")
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
    # A Mac package ships Mac programs (Mach-O, thin or universal), never a Linux build or a
    # script: yt-dlp too, as its macOS release build.
    file(READ "${path}" magic LIMIT 4 HEX)
    if(NOT magic MATCHES "^(feedfacf|cffaedfe|feedface|cefaedfe|cafebabe|bebafeca)$")
      set(kind "it starts with the bytes ${magic}")
      if(magic MATCHES "^7f454c46")
        set(kind "an ELF file, as Linux programs are")
      elseif(magic MATCHES "^2321")
        set(kind "a script")
      elseif(magic STREQUAL "")
        set(kind "an empty file")
      endif()
      message(FATAL_ERROR "TAVOLIN_PACKAGE_${tool} is not a Mach-O program: '${path}' (${kind})")
    endif()
    if(tool STREQUAL "FFMPEG")
      tavolin_check_videotoolbox("${path}")
    endif()
  endif()
endforeach()
if(NOT tavolin_package_tools_given)
  message(STATUS "tavolin-package: set TAVOLIN_PACKAGE_YTDLP, TAVOLIN_PACKAGE_FFMPEG and "
                 "TAVOLIN_PACKAGE_FFPROBE to build the package")
endif()

# Set up at the end of the top directory, so that a tavolin-nm target defined anywhere in it is
# seen whatever the order of the lines.
function(tavolin_add_package)
  set(folder "${CMAKE_BINARY_DIR}/package/tavolin Video Downloader")
  set(zip "${CMAKE_BINARY_DIR}/package/tavolin Video Downloader.zip")
  set(install_command "${CMAKE_SOURCE_DIR}/package/install.command")
  set(script "${CMAKE_SOURCE_DIR}/cmake/assemble_package.cmake")

  set(nm "")
  set(nm_target "")
  if(TARGET tavolin-nm)
    set(nm "$<TARGET_FILE:tavolin-nm>")
    set(nm_target tavolin-nm)
  endif()

  # The script's arguments but for where the package goes: PACKAGE_DIR and ZIP.
  set(assemble
    "${CMAKE_COMMAND}"
    "-DHOST=$<TARGET_FILE:tavolin-host>" "-DNM=${nm}"
    "-DINSTALL_COMMAND=${install_command}"
    "-DYTDLP=${TAVOLIN_PACKAGE_YTDLP}" "-DFFMPEG=${TAVOLIN_PACKAGE_FFMPEG}"
    "-DFFPROBE=${TAVOLIN_PACKAGE_FFPROBE}")

  if(tavolin_package_tools_given)
    add_custom_command(
      OUTPUT "${zip}"
      COMMAND ${assemble} "-DPACKAGE_DIR=${folder}" "-DZIP=${zip}" -P "${script}"
      DEPENDS tavolin-host ${nm_target} "${install_command}" "${script}"
              "${TAVOLIN_PACKAGE_YTDLP}" "${TAVOLIN_PACKAGE_FFMPEG}" "${TAVOLIN_PACKAGE_FFPROBE}"
      COMMENT "Packing ${zip}"
      VERBATIM)
    add_custom_target(tavolin-package DEPENDS "${zip}")
  else()
    # The same script stops at the first tool that is not given, before anything is built.
    add_custom_target(tavolin-package
      COMMAND "${CMAKE_COMMAND}" "-DYTDLP=${TAVOLIN_PACKAGE_YTDLP}"
              "-DFFMPEG=${TAVOLIN_PACKAGE_FFMPEG}" "-DFFPROBE=${TAVOLIN_PACKAGE_FFPROBE}"
              -P "${script}"
      VERBATIM)
  endif()

  # `cmake --install BUILD --prefix FOLDER` lays out the same package folder, unpacked.
  install(TARGETS tavolin-host ${nm_target} RUNTIME DESTINATION .)
  install(PROGRAMS "${install_command}" DESTINATION .)
  if(tavolin_package_tools_given)
    foreach(tool YTDLP:tools:yt-dlp FFMPEG:tools/amd64:ffmpeg FFPROBE:tools/amd64:ffprobe)
      string(REPLACE ":" ";" tool "${tool}")
      list(GET tool 0 variable)
      list(GET tool 1 folder)
      list(GET tool 2 name)
      # The file itself, never a symbolic link to it.
      file(REAL_PATH "${TAVOLIN_PACKAGE_${variable}}" source)
      install(PROGRAMS "${source}" DESTINATION "${folder}" RENAME "${name}")
    endforeach()
  endif()

  find_package(Python3 COMPONENTS Interpreter QUIET)
  if(TAVOLIN_TESTS AND tavolin_package_tools_given AND Python3_Interpreter_FOUND)
    # The test packs the built programs with the target's own script, into a ZIP of its own
    # (building from within ctest would relink programs that other tests are running), then
    # installs from it as a user would.
    set(test_folder "${CMAKE_BINARY_DIR}/package-test/tavolin Video Downloader")
    set(test_zip "${test_folder}.zip")
    add_test(NAME package.zip
             COMMAND ${assemble} "-DPACKAGE_DIR=${test_folder}" "-DZIP=${test_zip}" -P "${script}")
    set_tests_properties(package.zip PROPERTIES FIXTURES_SETUP package TIMEOUT 300)

    set(arguments
      --zip "${test_zip}" --host "$<TARGET_FILE:tavolin-host>"
      --yt-dlp "${TAVOLIN_PACKAGE_YTDLP}" --ffmpeg "${TAVOLIN_PACKAGE_FFMPEG}"
      --ffprobe "${TAVOLIN_PACKAGE_FFPROBE}")
    foreach(origin IN LISTS TAVOLIN_ALLOWED_ORIGINS)
      list(APPEND arguments --origin "${origin}")
    endforeach()
    if(nm_target)
      list(APPEND arguments --nm "${nm}")
    endif()
    add_test(NAME package.install
             COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/tests/package/package_test.py"
                     ${arguments})
    set_tests_properties(package.install PROPERTIES FIXTURES_REQUIRED package TIMEOUT 300)

    # What `cmake --install` lays out is the package folder, file for file and mode for mode.
    add_test(NAME package.install_rules
             COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/tests/package/install_rules_test.py"
                     --cmake "${CMAKE_COMMAND}" --build "${CMAKE_BINARY_DIR}" --package "${test_folder}")
    set_tests_properties(package.install_rules PROPERTIES FIXTURES_REQUIRED package TIMEOUT 120)
  endif()
endfunction()
cmake_language(DEFER CALL tavolin_add_package)
