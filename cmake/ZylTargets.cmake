# Helpers that give every target of the project the same compile and link rules.
#
#   zyl_module_library(NAME DIR ...)   static library (PIC, hidden visibility) of DIR/*.cpp
#   zyl_shared_library(NAME ...)       deliverable shared library in home/lib with its export map
#   zyl_program(NAME ...)              program in home/bin
#   zyl_test(NAME LABEL ... SOURCES)   GoogleTest executable registered with CTest
#   zyl_home_file(SUBDIR FILE)         copies a data file into home/SUBDIR and installs it
#   zyl_fuzz_target(NAME ...)          fuzz target tests/fuzz/NAME_fuzz.cpp (see tests/README.md)

set(ZYL_EXPORT_MAP_DIR ${CMAKE_CURRENT_LIST_DIR}/exports)
set(ZYL_RUNPATH "$ORIGIN/../lib")

# The sanitizer build with clang (ZYL_FUZZ) links the sanitizers' shared runtime into every
# program and shared library, so that the libraries keep --no-undefined and one runtime serves
# the process.
if(ZYL_FUZZ)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                  OUTPUT_VARIABLE ZYL_SANITIZER_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(ZYL_SANITIZER_RUNTIME_DIR ${ZYL_SANITIZER_RUNTIME} DIRECTORY)
endif()

function(zyl_common_options target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-missing-field-initializers>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
  if(ZYL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(ZYL_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(ZYL_SANITIZE_THREAD)
    # ThreadSanitizer: for the client library and its thread tests (tests/README.md).
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
  if(ZYL_FUZZ)
    # Coverage for libFuzzer in every object (long runs go faster with -DCMAKE_CXX_FLAGS=-O1).
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                             -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      target_link_options(${target} PRIVATE -shared-libsan
                                            "-Wl,-rpath,${ZYL_SANITIZER_RUNTIME_DIR}")
    endif()
  endif()
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# zyl_module_library(<name> DIR <dir> [LINK <libs>...])
# Every .cpp of DIR (not recursing) belongs to the library, so modules are added by creating files.
function(zyl_module_library name)
  cmake_parse_arguments(ARG "" "DIR" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.c)
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  zyl_common_options(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC zyl_headers ${ARG_LINK})
endfunction()

# zyl_shared_library(<name> MACRO <export-macro-define> [MAP <map>] [WHOLE <static libs>...]
#                    [LINK <libs>...])
# The export map cmake/exports/<map>.map (default <name>.map) lists what the library exports
# (a library built a second time from the same archive exports what the first does, by its map);
# everything else stays local, and -Bsymbolic binds the library's own calls to its own copy, so the copies of the shared
# static libraries inside two deliverables never interpose on each other.
function(zyl_shared_library name)
  cmake_parse_arguments(ARG "" "MACRO;MAP" "WHOLE;LINK" ${ARGN})
  if(NOT ARG_MAP)
    set(ARG_MAP ${name})
  endif()
  add_library(${name} SHARED ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  zyl_common_options(${name})
  target_compile_definitions(${name} PRIVATE ${ARG_MACRO})
  # Whole archives: the library exports functions of these that nothing inside it calls.
  foreach(lib ${ARG_WHOLE})
    target_link_options(${name} PRIVATE
      "SHELL:-Wl,--whole-archive $<TARGET_FILE:${lib}> -Wl,--no-whole-archive")
    target_link_libraries(${name} PRIVATE ${lib})
  endforeach()
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  target_link_libraries(${name} PUBLIC zyl_headers)
  set(map ${ZYL_EXPORT_MAP_DIR}/${ARG_MAP}.map)
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,-Bsymbolic -Wl,--enable-new-dtags
    -Wl,--version-script=${map})
  set_target_properties(${name} PROPERTIES
    LINK_DEPENDS ${map}
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${ZYL_RUNPATH}")
  install(TARGETS ${name} LIBRARY DESTINATION lib)
endfunction()

# zyl_program(<name> SOURCES <files>... [LINK <libs>...])
function(zyl_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zyl_common_options(${name})
  target_link_libraries(${name} PRIVATE zyl_headers ${ARG_LINK})
  target_link_options(${name} PRIVATE -Wl,--enable-new-dtags)
  set_target_properties(${name} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${ZYL_RUNPATH}")
  install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()

# zyl_test_c_sources_without_pch(): called once every test program has its sources; their C
# sources (the header checks') take no precompiled header, which is the C++ one.
function(zyl_test_c_sources_without_pch)
  get_property(targets GLOBAL PROPERTY ZYL_TEST_PCH_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.c$")
    if(sources)
      set_source_files_properties(${sources} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# zyl_test(<name> LABEL unit|pg|e2e SOURCES <files>... [LINK <libs>...])
# Tests labelled pg need the private PostgreSQL cluster that the pg fixture starts; they read its
# settings from the environment, else from the file ZYL_PGTEST_ENV names.
function(zyl_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LINK" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  zyl_common_options(${name})
  target_link_libraries(${name} PRIVATE zyl_test_support GTest::gtest GTest::gmock ${ARG_LINK})
  if(ZYL_TEST_PCH)
    # Parsing these two headers is most of a test file's compile time at -O0 (C++ files only:
    # the header checks compile C files too).
    # One precompiled header serves every test program (they share the compile options);
    # -Winvalid-pch makes a header the compiler cannot use an error rather than a slow build.
    set_property(GLOBAL APPEND PROPERTY ZYL_TEST_PCH_TARGETS ${name})
    get_property(pch_owner GLOBAL PROPERTY ZYL_TEST_PCH_OWNER)
    if(pch_owner)
      target_precompile_headers(${name} REUSE_FROM ${pch_owner})
    else()
      set_property(GLOBAL PROPERTY ZYL_TEST_PCH_OWNER ${name})
      target_precompile_headers(${name} PRIVATE
        "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>"
        "$<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h$<ANGLE-R>>")
    endif()
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
  endif()
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${ZYL_HOME_DIR}/lib")
  set(ZYL_TEST_ENVIRONMENT "ZYLHOME=${ZYL_HOME_DIR};ZYL_PGTEST_ENV=${ZYL_PGTEST_ENV};TZ=UTC;LC_ALL=C")
  if(ARG_LABEL STREQUAL "pg" OR ARG_LABEL STREQUAL "e2e")
    zyl_database_entries(${name} LABELS ${ARG_LABEL} COMMAND $<TARGET_FILE:${name}> --gtest_brief=1)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "${ZYL_TEST_ENVIRONMENT}")
  endif()
  if(ARG_LABEL STREQUAL "unit")
    set_property(GLOBAL APPEND PROPERTY ZYL_UNIT_TESTS ${name})
  endif()
endfunction()

# zyl_database_entries(<name> LABELS <labels>... COMMAND <command>...)
# CTest entries on the private cluster, each on a database of its own with a home of its own
# (scripts/pgtest run), so that they run side by side. A GoogleTest program for which
# ZYL_TEST_SHARES_<name> is set (tests/CMakeLists.txt) runs as that many entries <name>_1 ...,
# each the suites of its share, so that CTest spreads a long program over the cores; otherwise
# one entry <name>. The global property ZYL_TEST_ENTRIES_<name> lists the entries.
function(zyl_database_entries name)
  cmake_parse_arguments(ARG "" "" "LABELS;COMMAND" ${ARGN})
  set(entries)
  if(DEFINED ZYL_TEST_SHARES_${name})
    set(n ${ZYL_TEST_SHARES_${name}})
    foreach(k RANGE 1 ${n})
      add_test(NAME ${name}_${k} COMMAND ${PROJECT_SOURCE_DIR}/scripts/pgtest run
               ${ZYL_PGTEST_ENV} ${name}_${k} -s ${k}/${n} -- ${ARG_COMMAND})
      list(APPEND entries ${name}_${k})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/pgtest run ${ZYL_PGTEST_ENV}
             ${name} -- ${ARG_COMMAND})
    set(entries ${name})
  endif()
  set_tests_properties(${entries} PROPERTIES LABELS "${ARG_LABELS}" FIXTURES_REQUIRED pg
    ENVIRONMENT "ZYLHOME=${ZYL_HOME_DIR};ZYL_PGTEST_ENV=${ZYL_PGTEST_ENV};TZ=UTC;LC_ALL=C")
  set_property(GLOBAL PROPERTY ZYL_TEST_ENTRIES_${name} ${entries})
endfunction()

# zyl_test_folder(<folder> [LINK <libs>...])
# tests/<folder>/*_test.cpp become three executables by label: <module>_test.cpp (unit),
# <module>_pg_test.cpp (pg) and <module>_e2e_test.cpp (e2e).
function(zyl_test_folder folder)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  string(REPLACE "/" "_" stem ${folder})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  file(GLOB pg CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_pg_test.cpp)
  file(GLOB e2e CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_e2e_test.cpp)
  set(unit ${all})
  if(pg OR e2e)
    list(REMOVE_ITEM unit ${pg} ${e2e})
  endif()
  zyl_test(test_${stem}_unit LABEL unit SOURCES ${unit} LINK ${ARG_LINK})
  zyl_test(test_${stem}_pg LABEL pg SOURCES ${pg} LINK ${ARG_LINK})
  zyl_test(test_${stem}_e2e LABEL e2e SOURCES ${e2e} LINK ${ARG_LINK})
endfunction()

# zyl_home_file(<subdir> <file>): data file of the home directory (etc/, locale/msg/, ...).
function(zyl_home_file subdir file)
  get_filename_component(fname ${file} NAME)
  configure_file(${file} ${ZYL_HOME_DIR}/${subdir}/${fname} COPYONLY)
endfunction()

# zyl_fuzz_target(<name> [CLUSTER] [LINK <libs>...])
# tests/fuzz/<name>_fuzz.cpp defines LLVMFuzzerTestOneInput; its seeds are tests/fuzz/corpus/<name>/
# and the inputs of its mended findings tests/fuzz/regressions/<name>/. With ZYL_FUZZ the target is
# a libFuzzer program build/fuzz/fuzz_<name> (scripts/fuzz runs it); in the ordinary build it is
# linked with a replay driver and the test fuzz_<name>_replay (label fuzz) runs every seed and
# regression. The sanitizer job leaves them out: the fuzz build runs them under the sanitizers.
# CLUSTER: the target needs the private PostgreSQL cluster (its settings as the pg tests read
# them): its replay test also carries the label pg and the cluster fixture, and the fuzz build
# lists it in build/fuzz/cluster_targets, so that scripts/fuzz gives it a cluster.
function(zyl_fuzz_target name)
  cmake_parse_arguments(ARG "CLUSTER" "" "LINK" ${ARGN})
  set(target fuzz_${name})
  set(dir ${PROJECT_SOURCE_DIR}/tests/fuzz)
  add_executable(${target} ${dir}/${name}_fuzz.cpp)
  zyl_common_options(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${target} PRIVATE zyl_headers ${ARG_LINK})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
                                             BUILD_RPATH "${ZYL_HOME_DIR}/lib")
  if(ARG_CLUSTER)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/pgtest_env.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE PostgreSQL::PostgreSQL OpenSSL::Crypto)
    target_compile_definitions(${target} PRIVATE ZYL_BUILD_HOME_DIR="${ZYL_HOME_DIR}")
    set_property(GLOBAL APPEND PROPERTY ZYL_FUZZ_CLUSTER_TARGETS ${name})
  endif()
  if(ZYL_FUZZ)
    target_sources(${target} PRIVATE ${dir}/asan_options.cpp)
    # (exported, since the shared runtime looks the settings up among the program's dynamic symbols)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer
      -Wl,--export-dynamic-symbol=__asan_default_options)
  else()
    target_sources(${target} PRIVATE ${dir}/replay_main.cpp)
    if(ARG_CLUSTER)
      zyl_database_entries(${target}_replay LABELS fuzz pg COMMAND $<TARGET_FILE:${target}>
        ${dir}/corpus/${name} ${dir}/regressions/${name})
    else()
      add_test(NAME ${target}_replay COMMAND ${target} ${dir}/corpus/${name} ${dir}/regressions/${name})
      set_tests_properties(${target}_replay PROPERTIES LABELS fuzz
        ENVIRONMENT "ZYLHOME=${ZYL_HOME_DIR};TZ=UTC;LC_ALL=C")
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY ZYL_FUZZ_TARGETS ${target})
endfunction()
