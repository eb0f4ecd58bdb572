# Writes OUTPUT, a header that holds each file of ASSETS (a list of
# NAME=PATH) as `inline constexpr std::string_view NAME`, so the report's
# page carries its CSS and JavaScript without reading files at run time.
# Run as: cmake -DOUTPUT=... -DASSETS="kName=path;..." -P embed_assets.cmake
set(text "// Generated from src/label/report/ by embed_assets.cmake; do not edit.\n")
string(APPEND text "#ifndef QUADMINE_LABEL_REPORT_ASSETS_H_\n#define QUADMINE_LABEL_REPORT_ASSETS_H_\n\n")
string(APPEND text "#include <string_view>\n\n")
foreach(asset IN LISTS ASSETS)
  string(REGEX MATCH "^([A-Za-z0-9_]+)=(.*)$" matched "${asset}")
  if(NOT matched)
    message(FATAL_ERROR "embed_assets: bad asset ${asset}")
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(path "${CMAKE_MATCH_2}")
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND text "inline constexpr std::string_view ${name}{\"${escaped}\", ${bytes}};\n")
endforeach()
string(APPEND text "\n#endif  // QUADMINE_LABEL_REPORT_ASSETS_H_\n")
file(WRITE "${OUTPUT}.new" "${text}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
