# Writes the seed pictures into a fresh corpus folder, then fuzzes the
# decoders for a bounded time with a fixed seed so a failure repeats.  The
# largest picture the tool takes is 2^28 pixels: an animated WebP of that
# canvas has libwebp hold two canvases of 1 GiB, and a GIF's screen is
# filled whole, so the memory and time limits leave room for both.
file(REMOVE_RECURSE ${CORPUS})
file(MAKE_DIRECTORY ${CORPUS})
execute_process(COMMAND ${SEEDS} ${CORPUS} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the seed pictures could not be written")
endif()
execute_process(COMMAND ${FUZZ} -seed=1 -max_total_time=${SECONDS} -rss_limit_mb=4096 -timeout=30
  -max_len=65536 -artifact_prefix=${ARTIFACTS} ${CORPUS} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the decoders' fuzz run failed (${status})")
endif()
