# Copies the library's objects into a static archive with the exported ko*
# functions made local, so a test program links its ko* calls to ko.dll
# while still reaching the internal routines. Run with -P; takes OBJCOPY, AR,
# OUTPUT and OBJECTS (separated by |).
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
get_filename_component(work "${OUTPUT}" DIRECTORY)
set(work "${work}/ko_internals")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
set(copies "")
set(index 0)
foreach(object IN LISTS OBJECTS)
  get_filename_component(name "${object}" NAME)
  set(copy "${work}/${index}_${name}")
  # 32-bit names carry the stdcall decoration: _koRGB@12.
  execute_process(COMMAND "${OBJCOPY}" --wildcard --localize-symbol=ko[A-Z]* --localize-symbol=_ko[A-Z]*
                          "${object}" "${copy}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objcopy failed on ${object}")
  endif()
  list(APPEND copies "${copy}")
  math(EXPR index "${index} + 1")
endforeach()
file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${AR}" rcs "${OUTPUT}" ${copies} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ar failed on ${OUTPUT}")
endif()
