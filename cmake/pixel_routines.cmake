# The pixel routines' tier copies.  A group's routines are written once, in
# src/pixels/<group>.simd.h; here each group is built once per CPU tier, in a
# translation unit of its own compiled for that tier's instruction set and
# inside the tier's namespace (ko::avx2, ...), the way OpenCV builds its
# dispatched files.  Inline helpers then never carry one set's instructions
# into another's code.

set(KO_TIER_OPTIONS_baseline "")
set(KO_TIER_OPTIONS_avx2 -mavx2 -mbmi -mbmi2 -mpopcnt)
set(KO_TIER_OPTIONS_avx512 ${KO_TIER_OPTIONS_avx2} -mavx512f -mavx512bw -mavx512vl -mavx512dq)
set(KO_TIER_OPTIONS_avx512vbmi ${KO_TIER_OPTIONS_avx512} -mavx512vbmi)

# The AVX-512 tier exists on x86-64 only: the 32-bit product carries the
# baseline and AVX2 tiers.
set(KO_PIXEL_TIERS baseline avx2)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  list(APPEND KO_PIXEL_TIERS avx512)
endif()

# Appends to the list `sources` the units that build `group` for each tier
# named after it.
function(ko_pixel_routines_on_tiers sources group)
  foreach(tier IN LISTS ARGN)
    set(unit ${CMAKE_BINARY_DIR}/pixels/${group}.${tier}.cpp)
    file(CONFIGURE OUTPUT ${unit} @ONLY CONTENT
"// Made by cmake/pixel_routines.cmake: ${group} built for the ${tier} tier.
#define KO_TIER_NAMESPACE ${tier}
#include \"${group}.simd.h\"
")
    set_source_files_properties(${unit} PROPERTIES COMPILE_OPTIONS "${KO_TIER_OPTIONS_${tier}}")
    list(APPEND ${sources} ${unit})
  endforeach()
  set(${sources} ${${sources}} PARENT_SCOPE)
endfunction()

set(KO_PIXEL_ROUTINE_UNITS "")
foreach(group adjust_routines colour_mix smoothing_routines relief_routines mosaic_routines blend_routines
              rotation_routines light_routines channel_tables)
  ko_pixel_routines_on_tiers(KO_PIXEL_ROUTINE_UNITS ${group} ${KO_PIXEL_TIERS})
endforeach()
# VBMI's byte permutes improve only the channel tables.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  ko_pixel_routines_on_tiers(KO_PIXEL_ROUTINE_UNITS channel_tables avx512vbmi)
endif()
