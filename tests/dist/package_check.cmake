# Makes the Debian package from the build and checks what it holds and what
# it needs: both programs, the menu entry and its icon, the man page, the
# completion and the AppStream file under /usr, and Qt.
# Run with -DBUILD_DIR=... -DOUT=...
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND cpack -G DEB -B "${OUT}" --config "${BUILD_DIR}/CPackConfig.cmake"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()
file(GLOB packages "${OUT}/kelvaro_*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one kelvaro_*.deb in ${OUT}, found ${count}")
endif()

execute_process(COMMAND dpkg-deb -c "${packages}" OUTPUT_VARIABLE contents)
foreach(file usr/bin/kelvaro usr/bin/kelvaro-cli usr/share/applications/kelvaro.desktop
             usr/share/icons/hicolor/scalable/apps/kelvaro.svg usr/share/man/man1/kelvaro-cli.1
             usr/share/bash-completion/completions/kelvaro-cli
             usr/share/metainfo/com.example.Kelvaro.metainfo.xml)
  string(FIND "${contents}" "./${file}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks /${file}:\n${contents}")
  endif()
endforeach()

execute_process(COMMAND dpkg-deb -f "${packages}" Package Depends OUTPUT_VARIABLE fields)
foreach(need "Package: kelvaro" libqt6widgets6 libicu qt6-qpa-plugins qt6-translations-l10n)
  string(FIND "${fields}" "${need}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package does not say '${need}':\n${fields}")
  endif()
endforeach()
