# ThreadSanitizer test of the sampler against the user-interface side. The
# native preset builds everything with AddressSanitizer, which cannot be
# combined with ThreadSanitizer, so this executable gets a directory scope of
# its own (see CMakeLists.txt beside this file) with its own compiler flags,
# and compiles the sources it needs itself instead of linking kestrow_portable.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_BINARY_DIR}/tsan)
endif()
