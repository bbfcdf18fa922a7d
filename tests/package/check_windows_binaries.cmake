# The Windows DLL exports exactly Zul_GetError as ordinal 1 and Zul_TxCvt as ordinal 2, and it and
# the tool stand alone: they import the system's DLLs only, no run-time DLL of the compiler.
# -DOBJDUMP=... -DLIBRARY=Morvane.dll -DPROGRAMS=morvane.exe;...
function(read_headers file out)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${file}")
  endif()
  set(${out} "${headers}" PARENT_SCOPE)
endfunction()

function(check_imports file)
  read_headers(${file} headers)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" name "${import}")
    string(TOLOWER "${name}" lower)
    # The compiler's run-time DLLs (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) and any other
    # MinGW-built library are named lib*.dll; the system's DLLs never are.
    if(lower MATCHES "^lib")
      message(FATAL_ERROR "${file} needs ${name} beside it")
    endif()
  endforeach()
endfunction()

read_headers(${LIBRARY} headers)
string(REGEX MATCH "Ordinal Base[ \t]+([0-9]+)" base "${headers}")
if(NOT CMAKE_MATCH_1 EQUAL 1)
  message(FATAL_ERROR "ordinal base is not 1: ${base}")
endif()
# The name pointer table lists each name with its ordinal less the base.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[ *[0-9]+\\] [^\n]+\n)*)" table
       "${headers}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${CMAKE_MATCH_1}")
string(REGEX REPLACE " +" " " entries "${entries}")
if(NOT entries STREQUAL "[ 0] Zul_GetError;[ 1] Zul_TxCvt")
  message(FATAL_ERROR "unexpected exports of ${LIBRARY}: ${entries}")
endif()

foreach(file ${LIBRARY} ${PROGRAMS})
  check_imports(${file})
endforeach()
