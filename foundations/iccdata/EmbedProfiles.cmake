# Writes a C++ source holding the built-in colour profiles as byte arrays.
# Run as: cmake -DOUTPUT=<file.cpp> -DSRGB=<icc> -DADOBERGB=<icc> -DCMYK=<icc> -P EmbedProfiles.cmake
foreach(var OUTPUT SRGB ADOBERGB CMYK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedProfiles.cmake: ${var} is not set")
  endif()
endforeach()

# Sixteen bytes per line (the regular expressions here have no counted repetition).
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 _zv_line)

set(_body "// Generated at build time from the system's ICC profile files; do not edit.\n#include <cstddef>\n\n")
foreach(pair "SRGB;kZVBuiltinSRGBProfile" "ADOBERGB;kZVBuiltinAdobeRGBProfile" "CMYK;kZVBuiltinCMYKProfile")
  list(GET pair 0 _var)
  list(GET pair 1 _name)
  file(READ "${${_var}}" _hex HEX)
  string(LENGTH "${_hex}" _len)
  math(EXPR _size "${_len} / 2")
  if(_size LESS 132)
    message(FATAL_ERROR "Colour profile ${${_var}} is too short (${_size} bytes)")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(REGEX REPLACE "${_zv_line}" "\\0\n" _bytes "${_bytes}")
  string(APPEND _body "extern const unsigned char ${_name}[] = {\n${_bytes}\n};\n")
  string(APPEND _body "extern const std::size_t ${_name}Size = ${_size};\n\n")
endforeach()

# Only touch the output when it changes, so that an unchanged profile rebuilds nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
  if(_old STREQUAL _body)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${_body}")
