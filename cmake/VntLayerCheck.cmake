# Proves that the include path of each layer group refuses a header of a
# layer above it (and the binding layer, which no area may use), while the
# headers of its own and lower layers compile. Run by ctest:
#   cmake -DCXX=<compiler> -DWORK=<dir> -DDIRS_<group>=<dir>|<dir>... -P VntLayerCheck.cmake

# <group> <header> <expected: ok or refused>
set(cases
  "core|json/json.hpp|ok"
  "core|artnet/artnet.hpp|refused"
  "core|binding/call.hpp|refused"
  "protocols|artnet/artnet.hpp|ok"
  "protocols|color/color.hpp|refused"
  "protocols|binding/buffer.hpp|refused"
  "colour|color_api/color_api.hpp|ok"
  "colour|artnet/artnet.hpp|refused"
  "colour|compo/compo.hpp|refused"
  "compose|compo/compo.hpp|ok"
  "compose|artnet/artnet.hpp|ok"
  "compose|fx_soa/fx_soa.hpp|refused"
  "effects|fx_soa/fx_soa.hpp|ok"
  "effects|binding/call.hpp|refused"
  "calculators|binding/codec.hpp|refused")

file(MAKE_DIRECTORY ${WORK})
set(failures 0)
foreach(c ${cases})
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 group)
  list(GET c 1 header)
  list(GET c 2 expected)
  string(REPLACE "|" ";" dirs "${DIRS_${group}}")
  if(NOT dirs)
    message(SEND_ERROR "no include path given for group ${group}")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  set(flags)
  foreach(d ${dirs})
    list(APPEND flags -I${d})
  endforeach()
  string(MAKE_C_IDENTIFIER "${group}_${header}" stem)
  set(src ${WORK}/${stem}.cpp)
  file(WRITE ${src} "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${flags} ${src}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "ok")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${group} should see ${header}:\n${out}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    # Refused for the right reason: the header is not found, nothing else.
    string(REGEX MATCH "${header}[^\n]*(No such file|not found)" missing "${out}")
    if(rc EQUAL 0 OR NOT missing)
      message(SEND_ERROR "${group} must not see ${header} (exit ${rc}):\n${out}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layering case(s) failed")
endif()
list(LENGTH cases n)
message(STATUS "${n} layering cases hold")
