# libFuzzer target for the emulator port's command path. It needs clang's
# fuzzer runtime, so it is compiled by its own clang++ call, apart from the
# g++ build; skipped when no clang++ is found.
find_program(KESTROW_CLANGXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16)
if(KESTROW_CLANGXX)
  file(GLOB FUZZ_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/core/*.cpp)
  set(FUZZ_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/EmulatorProtocol_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/links/EmulatorProtocol.cpp
    ${CMAKE_SOURCE_DIR}/src/settings/ParseInteger.cpp
    ${FUZZ_CORE_SOURCES}
    ${CMAKE_CURRENT_SOURCE_DIR}/fakes/FakeSerialPort.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/fakes/FakeWindow.cpp)
  file(GLOB_RECURSE FUZZ_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_CURRENT_SOURCE_DIR}/fakes/*.h)
  set(FUZZ_BINARY ${CMAKE_CURRENT_BINARY_DIR}/emulator_protocol_fuzzer)
  add_custom_command(
    OUTPUT ${FUZZ_BINARY}
    COMMAND ${KESTROW_CLANGXX} -std=c++20 -g -O1 -fno-omit-frame-pointer
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
            -I${CMAKE_SOURCE_DIR}/src -I${CMAKE_CURRENT_SOURCE_DIR}
            ${FUZZ_SOURCES} -o ${FUZZ_BINARY}
    DEPENDS ${FUZZ_SOURCES} ${FUZZ_HEADERS}
    COMMENT "Building the emulator protocol fuzzer with clang"
    VERBATIM)
  add_custom_target(build_emulator_protocol_fuzzer ALL DEPENDS ${FUZZ_BINARY})

  # New inputs go to the build tree's corpus; the seeds in the repository are only read.
  set(FUZZ_WORK_CORPUS ${CMAKE_CURRENT_BINARY_DIR}/emulator_protocol_corpus)
  add_test(NAME emulator_protocol_fuzz
    COMMAND sh -c "mkdir -p '${FUZZ_WORK_CORPUS}' && exec '${FUZZ_BINARY}' -max_total_time=20 -rss_limit_mb=512 -max_len=16384 -timeout=10 -print_final_stats=1 '${FUZZ_WORK_CORPUS}' '${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus'")
else()
  message(STATUS "clang++ not found: the emulator protocol fuzzer is not built")
endif()
