# Installs the build into an empty prefix and checks what the desktop needs
# to show the menu entry there: both programs under bin/, the entry under
# share/applications naming a program and an icon that were installed; and
# the man page, the completion and the AppStream file beside them.
# Run with -DBUILD_DIR=... -DPREFIX=... [-DVALIDATE=desktop-file-validate].
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(entry "${PREFIX}/share/applications/kelvaro.desktop")
foreach(file bin/kelvaro bin/kelvaro-cli share/applications/kelvaro.desktop
             share/man/man1/kelvaro-cli.1 share/bash-completion/completions/kelvaro-cli
             share/metainfo/com.example.Kelvaro.metainfo.xml)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

file(STRINGS "${entry}" exec REGEX "^Exec=")
file(STRINGS "${entry}" icon REGEX "^Icon=")
string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" program "${exec}")
string(REGEX REPLACE "^Icon=" "" icon "${icon}")
if(NOT EXISTS "${PREFIX}/bin/${program}")
  message(FATAL_ERROR "the entry starts '${program}', which is not in ${PREFIX}/bin")
endif()
if(NOT EXISTS "${PREFIX}/share/icons/hicolor/scalable/apps/${icon}.svg")
  message(FATAL_ERROR "the entry's icon '${icon}' is not installed")
endif()

if(VALIDATE)
  execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${VALIDATE} refuses the entry")
  endif()
endif()
