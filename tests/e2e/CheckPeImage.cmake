# Checks a Windows executable with objdump -p: the PE kind and machine it must
# have, and that every DLL it imports is one that Windows itself provides, so
# the program runs from its own directory with nothing beside it.
# Arguments: -DEXE=path -DOBJDUMP=path -DKIND=PE32|PE32+ -DARCH=i386|i386:x86-64
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${EXE}")
  message(FATAL_ERROR "${EXE} does not exist: build it first")
endif()
execute_process(COMMAND "${OBJDUMP}" -f -p "${EXE}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()

if(KIND STREQUAL "PE32")
  set(magic "010b")
else()
  set(magic "020b")
endif()
string(REGEX MATCH "Magic[ \t]+([0-9a-fA-F]+)[ \t]+\\(([^)]*)\\)" _ "${dump}")
if(NOT CMAKE_MATCH_1 STREQUAL magic OR NOT CMAKE_MATCH_2 STREQUAL KIND)
  message(FATAL_ERROR "${EXE} is a '${CMAKE_MATCH_2}' image (magic ${CMAKE_MATCH_1}), expected ${KIND}")
endif()
string(REGEX MATCH "architecture: ([^,\n]+)" _ "${dump}")
if(NOT CMAKE_MATCH_1 STREQUAL ARCH)
  message(FATAL_ERROR "${EXE}: architecture '${CMAKE_MATCH_1}', expected '${ARCH}'")
endif()

# DLLs that every Windows installation has.
set(system_dlls
  advapi32.dll comctl32.dll comdlg32.dll gdi32.dll hhctrl.ocx imm32.dll kernel32.dll msvcrt.dll ntdll.dll
  ole32.dll oleaut32.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll version.dll winmm.dll winspool.drv
  ws2_32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
if(NOT names)
  message(FATAL_ERROR "${EXE}: no import table found")
endif()
set(foreign "")
set(imported "")
foreach(entry IN LISTS names)
  string(REGEX REPLACE "DLL Name: " "" dll "${entry}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  list(APPEND imported ${dll})
  if(NOT dll IN_LIST system_dlls)
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${EXE} imports DLLs that Windows does not provide: ${foreign}")
endif()
message(STATUS "${EXE}: ${KIND} ${ARCH}, imports ${imported}")
