# Runs the capture writer, then tshark's CoAP dissector over the capture, and
# compares the fields it reads with those the writer expects. tshark names
# every option number it does not know ("Unknown Option Number", an
# undecoded-group warning); those six Sig-Net numbers are the only expert
# messages allowed, and nothing may be malformed.
foreach(v CAPTURE WORK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} not set")
  endif()
endforeach()
if(NOT TSHARK OR NOT EXISTS "${TSHARK}")
  message(STATUS "tshark is not installed: CoAP dissector check skipped")
  return()
endif()
set(pcap ${WORK}/signet_coap.pcap)
set(expected_file ${WORK}/signet_coap_expected.txt)
execute_process(COMMAND ${CAPTURE} ${pcap} ${expected_file} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "capture writer failed: ${rc}")
endif()
execute_process(
  COMMAND ${TSHARK} -n -r ${pcap} -d udp.port==5683,coap -T fields -E separator=| -E occurrence=a -E aggregator=,
          -e coap.mid -e coap.type -e coap.code -e coap.opt.uri_path -e coap.opt.unknown -e coap.payload_length
          -e _ws.malformed -e _ws.expert.message
  OUTPUT_VARIABLE actual ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tshark failed (${rc}): ${err}")
endif()
file(READ ${expected_file} expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "dissector fields differ\nexpected:\n${expected}\nactual:\n${actual}")
endif()
message(STATUS "CoAP dissector read every message as expected")
