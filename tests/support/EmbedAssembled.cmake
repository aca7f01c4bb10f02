# Writes an assembled fixture as C++: the bytes of its .text and the
# addresses of its labels, as the tests' support library links them in.
#   cmake -DNAME=Id -DBIN=file.bin -DELF=file.elf -DNM=arm-none-eabi-nm -DBASE=0x11000 -DOUT=file.cpp -P EmbedAssembled.cmake
file(READ "${BIN}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "${BIN}: the assembled code is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

execute_process(COMMAND "${NM}" "${ELF}" OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} ${ELF} failed")
endif()
string(REPLACE "\n" ";" lines "${listed}")
set(symbols "")
foreach(line IN LISTS lines)
  # The code's own labels (t: local, T: global), none of the linker's.
  if(line MATCHES "^([0-9a-f]+) [tT] ([a-z][a-z0-9_]*)$")
    string(APPEND symbols "     {\"${CMAKE_MATCH_2}\", 0x${CMAKE_MATCH_1}u},\n")
  endif()
endforeach()

file(WRITE "${OUT}.new" "// Made by tests/support/EmbedAssembled.cmake from ${ELF}.
#include \"tests/support/ThumbFixtures.h\"

namespace pebuild {

const TAssembled& ${NAME}() {
  static const TAssembled code{${BASE}u,
    {${bytes}},
    {
${symbols}    }};
  return code;
}

}  // namespace pebuild
")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
