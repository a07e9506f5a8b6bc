# libFuzzer targets. They need clang's fuzzer runtime, so each is compiled by
# its own clang++ call, apart from the g++ build; skipped when no clang++ is found.
find_program(KESTROW_CLANGXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16)
if(KESTROW_CLANGXX)
  file(GLOB FUZZ_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/core/*.cpp)
  file(GLOB_RECURSE FUZZ_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_CURRENT_SOURCE_DIR}/fakes/*.h)
  set(FUZZ_FAKE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fakes/FakeSerialPort.cpp ${CMAKE_CURRENT_SOURCE_DIR}/fakes/FakeWindow.cpp)

  # kestrow_add_fuzzer(<name> TARGET_SOURCE <file> SOURCES <files...> CORPUS <dir>
  #                    SECONDS <ctest run> MAX_LEN <bytes>)
  # Builds <name>_fuzzer (target build_<name>_fuzzer) and adds the test <name>_fuzz.
  function(kestrow_add_fuzzer name)
    cmake_parse_arguments(F "" "TARGET_SOURCE;CORPUS;SECONDS;MAX_LEN" "SOURCES" ${ARGN})
    set(sources ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${F_TARGET_SOURCE} ${F_SOURCES})
    set(binary ${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzzer)
    add_custom_command(
      OUTPUT ${binary}
      COMMAND ${KESTROW_CLANGXX} -std=c++20 -g -O1 -fno-omit-frame-pointer
              -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
              -I${CMAKE_SOURCE_DIR}/src -I${CMAKE_CURRENT_SOURCE_DIR}
              ${sources} -o ${binary}
      DEPENDS ${sources} ${FUZZ_HEADERS}
      COMMENT "Building the ${name} fuzzer with clang"
      VERBATIM)
    add_custom_target(build_${name}_fuzzer ALL DEPENDS ${binary})

    # New inputs go to the build tree's corpus; the seeds in the repository are
    # only read. ASan's quarantine (256 MB) takes the fast targets near 512 MB.
    set(work_corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    add_test(NAME ${name}_fuzz
      COMMAND sh -c "mkdir -p '${work_corpus}' && exec '${binary}' -max_total_time=${F_SECONDS} -rss_limit_mb=1024 -max_len=${F_MAX_LEN} -timeout=10 -print_final_stats=1 '${work_corpus}' '${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${F_CORPUS}'")
  endfunction()

  kestrow_add_fuzzer(emulator_protocol TARGET_SOURCE EmulatorProtocol_fuzz.cpp CORPUS corpus
    SECONDS 20 MAX_LEN 16384
    SOURCES ${CMAKE_SOURCE_DIR}/src/links/EmulatorProtocol.cpp ${CMAKE_SOURCE_DIR}/src/settings/ParseInteger.cpp
            ${FUZZ_CORE_SOURCES} ${FUZZ_FAKE_SOURCES})
  kestrow_add_fuzzer(parse_integer TARGET_SOURCE ParseInteger_fuzz.cpp CORPUS corpus-parse-integer
    SECONDS 5 MAX_LEN 64
    SOURCES ${CMAKE_SOURCE_DIR}/src/settings/ParseInteger.cpp)
  kestrow_add_fuzzer(settings TARGET_SOURCE Settings_fuzz.cpp CORPUS corpus-settings
    SECONDS 5 MAX_LEN 1024
    SOURCES ${CMAKE_SOURCE_DIR}/src/settings/Settings.cpp ${CMAKE_SOURCE_DIR}/src/settings/ParseInteger.cpp
            ${FUZZ_CORE_SOURCES} ${FUZZ_FAKE_SOURCES})
  kestrow_add_fuzzer(logger_link TARGET_SOURCE LoggerLink_fuzz.cpp CORPUS corpus-logger-link
    SECONDS 5 MAX_LEN 1024
    SOURCES ${CMAKE_SOURCE_DIR}/src/links/LoggerLink.cpp ${CMAKE_SOURCE_DIR}/src/settings/ParseInteger.cpp
            ${FUZZ_CORE_SOURCES} ${FUZZ_FAKE_SOURCES})
  kestrow_add_fuzzer(rotctl_protocol TARGET_SOURCE RotctlProtocol_fuzz.cpp CORPUS corpus-rotctl
    SECONDS 10 MAX_LEN 8192
    SOURCES ${CMAKE_SOURCE_DIR}/src/links/RotctlProtocol.cpp ${CMAKE_SOURCE_DIR}/src/settings/ParseInteger.cpp
            ${FUZZ_CORE_SOURCES} ${FUZZ_FAKE_SOURCES})
else()
  message(STATUS "clang++ not found: the fuzzers are not built")
endif()
