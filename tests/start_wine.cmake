# Makes the wine prefix of the Windows scenario tests, starts its server for
# good (-p) and runs the program once. A run under faketime must find the
# server running and the prefix made: started under a frozen clock, wine
# waits for ever.
file(MAKE_DIRECTORY ${PREFIX})
# The server lives on after this script: it must not hold our output open.
execute_process(COMMAND ${WINESERVER} -p OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
# The first run starts wine's own services, which stay with the server and
# would hold a pipe open too: the output goes through a file.
execute_process(COMMAND ${WINE} ${EXE} --version RESULT_VARIABLE rc
  OUTPUT_FILE ${PREFIX}/warmup.txt ERROR_FILE ${PREFIX}/warmup.err TIMEOUT 300)
file(READ ${PREFIX}/warmup.txt out)
if(NOT rc EQUAL 0)
  file(READ ${PREFIX}/warmup.err err)
  message(FATAL_ERROR "tolvar32.exe does not run under wine (${rc}): ${out}${err}")
endif()
message(STATUS "${out}")
