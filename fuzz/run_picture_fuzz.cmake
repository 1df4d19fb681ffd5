# Writes the seed pictures into a fresh corpus folder, then fuzzes the
# decoders for a bounded time with a fixed seed so a failure repeats.
file(REMOVE_RECURSE ${CORPUS})
file(MAKE_DIRECTORY ${CORPUS})
execute_process(COMMAND ${SEEDS} ${CORPUS} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the seed pictures could not be written")
endif()
execute_process(COMMAND ${FUZZ} -seed=1 -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=10
  -max_len=65536 -artifact_prefix=${ARTIFACTS} ${CORPUS} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the decoders' fuzz run failed (${status})")
endif()
