# Checks that the built library exports the twelve entry points and nothing
# else: cmake -DLIBRARY=<file> -DTOOL=<nm or objdump> -DWINDOWS=<bool> -P
set(expected ExportToMapInfoAppend ExportToMapInfoBegin ExportToMapInfoClose ExportToMapInfoColumnName
  ExportToMapInfoEnd
  ExportToMapInfoLastError ExportToMapInfoOpen ExportToMapInfoOpenEx ExportToMapInfoOpenExW ExportToMapInfoThreadError
  ExportToMapInfoWrite ExportToMapInfoWriteMany)
if(WINDOWS)
  execute_process(COMMAND ${TOOL} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" table "${dump}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_@0-9]+" names "${table}")
  list(TRANSFORM names REPLACE "^\\[ *[0-9]+\\] " "")
else()
  execute_process(COMMAND ${TOOL} -D --defined-only --extern-only --format=posix ${LIBRARY}
    OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  string(REGEX MATCHALL "(^|\n)[^ \n]+ [TtDdBbRrVvWwi] " names "${dump}")
  list(TRANSFORM names REPLACE "^\n?([^ ]+) .*" "\\1")
  list(REMOVE_ITEM names POINTWRIGHT_0)
endif()
list(SORT names)
if(failed OR NOT names STREQUAL expected)
  message(FATAL_ERROR "exports of ${LIBRARY}: '${names}', expected '${expected}'")
endif()
message(STATUS "1 passed, 0 failed")
