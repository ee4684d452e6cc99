# Embeds the built-in colour profiles into the foundations library at build time. The profiles
# are free profile data from Debian packages: sRGB and an Adobe RGB (1998) compatible profile
# (icc-profiles-free) and the CMYK press profile of Ghostscript (libgs-common).
set(ZV_ICC_SRGB "/usr/share/color/icc/sRGB.icc" CACHE FILEPATH "Built-in sRGB profile")
set(ZV_ICC_ADOBERGB "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc" CACHE FILEPATH
    "Built-in Adobe RGB (1998) compatible profile")
set(ZV_ICC_CMYK "/usr/share/color/icc/ghostscript/default_cmyk.icc" CACHE FILEPATH
    "Built-in CMYK press profile")
foreach(_f ZV_ICC_SRGB ZV_ICC_ADOBERGB ZV_ICC_CMYK)
  if(NOT EXISTS "${${_f}}")
    message(FATAL_ERROR "Colour profile ${${_f}} not found (${_f}); install icc-profiles-free "
                        "and libgs-common (scripts/install-deps.sh) or set ${_f}")
  endif()
endforeach()

set(_zv_icc_out "${CMAKE_CURRENT_BINARY_DIR}/zviccdata.cpp")
add_custom_command(
  OUTPUT "${_zv_icc_out}"
  COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${_zv_icc_out}" "-DSRGB=${ZV_ICC_SRGB}"
          "-DADOBERGB=${ZV_ICC_ADOBERGB}" "-DCMYK=${ZV_ICC_CMYK}"
          -P "${CMAKE_CURRENT_LIST_DIR}/EmbedProfiles.cmake"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/EmbedProfiles.cmake" "${ZV_ICC_SRGB}" "${ZV_ICC_ADOBERGB}"
          "${ZV_ICC_CMYK}"
  COMMENT "Embedding the built-in colour profiles"
  VERBATIM)
target_sources(foundations PRIVATE "${_zv_icc_out}")
