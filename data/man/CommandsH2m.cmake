# Writes a help2man include of quenfit-cli's commands, each with its own
# --help as it prints it, and the exit statuses from the program's --help,
# so the man page never drifts from the program.
# cmake -DCLI=path/to/quenfit-cli -DOUT=file.h2m -P CommandsH2m.cmake
execute_process(COMMAND ${CLI} --help OUTPUT_VARIABLE usage RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CLI} --help failed")
endif()

# Text as roff shows it literally: backslashes escaped, no line taken for a
# request.
function(roff_lines text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(page "[commands]\n")
string(REGEX MATCHALL "\n  [a-z][a-z-]* [^\n]*" lines "${usage}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n  ([a-z][a-z-]*) .*" "\\1" command "${line}")
  execute_process(COMMAND ${CLI} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CLI} ${command} --help failed")
  endif()
  # The exit statuses are told once, in their own section.
  string(REGEX REPLACE "\nExit status:.*" "" help "${help}")
  roff_lines("${help}" help)
  string(APPEND page ".SS ${command}\n.nf\n${help}\n.fi\n")
endforeach()

string(REGEX MATCH "Exit status:[^\n]*(\n[^\n]+)*" statuses "${usage}")
string(REGEX REPLACE "^Exit status: *" "" statuses "${statuses}")
string(REPLACE "\n" " " statuses "${statuses}")
roff_lines("${statuses}" statuses)
string(APPEND page "\n[exit status]\n${statuses}\n")
file(WRITE ${OUT} "${page}")
