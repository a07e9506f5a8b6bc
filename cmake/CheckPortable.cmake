# Fails when a file of the portable folders includes <windows.h> or another
# Win32 header.
file(GLOB_RECURSE files ${ROOT}/src/core/* ${ROOT}/src/links/* ${ROOT}/src/settings/* ${ROOT}/src/app/*)
set(bad "")
foreach(f IN LISTS files)
  file(STRINGS ${f} hits REGEX "#[ \t]*include[ \t]*[<\"](windows|winbase|winuser|mmsystem|htmlhelp|winsock2|ws2tcpip|commctrl|windowsx)\\.h")
  if(hits)
    list(APPEND bad ${f})
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "Win32 headers in portable code: ${bad}")
endif()
message(STATUS "portable folders are free of Win32 headers (${CMAKE_CURRENT_LIST_FILE})")
