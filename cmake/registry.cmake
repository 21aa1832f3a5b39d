# A list of the things that announce themselves in a folder's sources: every
# line that starts with MACRO(name) in one of SOURCES becomes
# "KELVARO_LISTED(name)" in OUTPUT, in the order of the file names. The list
# is made at build time, so adding the macro to a file, or a file holding it,
# is enough; OUTPUT is rewritten only when the list changes.
#
#   kelvaro_registry(<target> MACRO <macro> OUTPUT <file> SOURCES <files>...)
function(kelvaro_registry target)
  cmake_parse_arguments(ARG "" "MACRO;OUTPUT" "SOURCES" ${ARGN})
  list(SORT ARG_SOURCES)
  string(REPLACE ";" "|" joined "${ARG_SOURCES}")
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DMACRO=${ARG_MACRO} -DOUTPUT=${ARG_OUTPUT} "-DSOURCES=${joined}"
            -P ${PROJECT_SOURCE_DIR}/cmake/write_registry.cmake
    DEPENDS ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/write_registry.cmake
    COMMENT "Listing ${ARG_MACRO} entries"
    VERBATIM)
  target_sources(${target} PRIVATE ${ARG_OUTPUT})
endfunction()
