# A leak fails its test (none is deliberate).
set(KV_SAN_ENV "ASAN_OPTIONS=detect_leaks=1")

# Every tests/<area>/*.cpp is one GoogleTest program linked against its area and what that area builds on.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB KV_SUPPORT_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(kvtestsupport STATIC ${KV_SUPPORT_SRC})
target_include_directories(kvtestsupport PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(kvtestsupport PUBLIC GTest::gtest kvhost)
target_compile_definitions(kvtestsupport PUBLIC
  KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KV_BINARY_DIR="${CMAKE_BINARY_DIR}" KV_PROGDIR="${KV_PROGDIR}")

# Stand-ins for the companion programs, built like them, installed by the tests into their own program folders.
file(GLOB KV_FAKES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fakes/*.cpp)
foreach(f ${KV_FAKES})
  get_filename_component(stem "${f}" NAME_WE)
  add_library(${stem} MODULE ${f})
  target_include_directories(${stem} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${stem} PRIVATE kvhost)
  set_target_properties(${stem} PROPERTIES PREFIX "" SUFFIX "" LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fakes"
    CXX_VISIBILITY_PRESET hidden BUILD_RPATH "${KV_PROGDIR}/Libs")
endforeach()

foreach(area host base image engine net render browser features video ui programs addon pelvaron)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${area}/*.cpp)
  foreach(t ${tests})
    get_filename_component(stem "${t}" NAME_WE)
    set(exe "t_${area}_${stem}")
    add_executable(${exe} ${t})
    # The add-on program's requests served by the browser's own network service and laid out by its own
    # layout: the browser's libraries.
    if(exe STREQUAL "t_addon_net" OR exe STREQUAL "t_addon_workers_net" OR exe STREQUAL "t_addon_media"
       OR exe STREQUAL "t_addon_layout_boxes")
      target_link_libraries(${exe} PRIVATE kvtestsupport ${KV_TEST_LIBS_browser} kv_mbedtls GTest::gtest_main)
    # The add-on program's output laid out and painted by the browser's own parser, layout and painter.
    elseif(exe STREQUAL "t_addon_canvas_paint")
      target_link_libraries(${exe} PRIVATE kvtestsupport ${KV_TEST_LIBS_render} GTest::gtest_main)
    else()
      target_link_libraries(${exe} PRIVATE kvtestsupport ${KV_TEST_LIBS_${area}} GTest::gtest_main)
    endif()
    if(area STREQUAL "programs")
      add_dependencies(${exe} Korvane Brimlox Pelvaron)
    elseif(area STREQUAL "pelvaron")
      add_dependencies(${exe} Pelvaron)
    elseif(area STREQUAL "addon" OR exe STREQUAL "t_browser_js" OR exe STREQUAL "t_ui_addon_client")
      add_dependencies(${exe} Brimlox)
    elseif(exe STREQUAL "t_ui_addon_wait")
      add_dependencies(${exe} fake_addon)
    elseif(exe STREQUAL "t_ui_radio_client")
      add_dependencies(${exe} fake_radio Pelvaron)
    endif()
    # The companions a program talks to, the test stand-ins or the real programs: `ctest -L stand-ins` or
    # `ctest -L companions` picks them.
    set(label "")
    if(exe STREQUAL "t_ui_addon_wait" OR exe STREQUAL "t_ui_radio_client")
      set(label stand-ins)
    elseif(area STREQUAL "programs" OR area STREQUAL "pelvaron" OR area STREQUAL "addon"
           OR exe STREQUAL "t_browser_js" OR exe STREQUAL "t_ui_addon_client")
      set(label companions)
    endif()
    if(label)
      gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 ENVIRONMENT "${KV_SAN_ENV}" LABELS ${label})
    else()
      gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 ENVIRONMENT "${KV_SAN_ENV}")
    endif()
    # The rows that pass against both (quit, close, status, second start) run against the stand-ins too.
    if(exe STREQUAL "t_programs_modules")
      add_dependencies(${exe} fake_addon fake_radio)
      gtest_discover_tests(${exe} TEST_PREFIX "stand-ins." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 ENVIRONMENT "${KV_SAN_ENV}" ENVIRONMENT_MODIFICATION "KV_COMPANIONS=set:stand-ins"
        LABELS stand-ins)
    endif()
  endforeach()
endforeach()

# Fuzz targets: tests/fuzz/<area>_<name>.cpp, run for a bounded time by ctest.
if(KV_FUZZ)
  set(KV_FUZZ_SECONDS 10 CACHE STRING "Seconds per fuzz target in the test run")
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
  foreach(f ${fuzzers})
    get_filename_component(stem "${f}" NAME_WE)
    string(REGEX MATCH "^[a-z]+" area "${stem}")
    add_executable(fuzz_${stem} ${f})
    target_include_directories(fuzz_${stem} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(fuzz_${stem} PRIVATE ${KV_TEST_LIBS_${area}})
    target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
    set(corpus "${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${stem}")
    set(work "${CMAKE_BINARY_DIR}/fuzz/${stem}")
    file(MAKE_DIRECTORY "${work}")
    set(args -seed=1 -max_total_time=${KV_FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10 "${work}")
    if(EXISTS "${corpus}")
      list(APPEND args "${corpus}")
    endif()
    add_test(NAME fuzz.${stem} COMMAND fuzz_${stem} ${args})
    set_tests_properties(fuzz.${stem} PROPERTIES TIMEOUT 600 ENVIRONMENT "${KV_SAN_ENV}")
  endforeach()
endif()

# The HTML parser's Document dump tool (tools/html_dump.cpp).
add_executable(html_dump ${CMAKE_SOURCE_DIR}/tools/html_dump.cpp)
target_include_directories(html_dump PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(html_dump PRIVATE ${KV_TEST_LIBS_engine})

# The TrueType tests compare strikes with FreeType's glyphs.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
foreach(t t_render_ttf t_render_ttf_strikes)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE PkgConfig::FREETYPE)
  endif()
endforeach()

# AES-GCM cross-built for 64-bit Arm and run under qemu (`ctest -L aarch64`).
include(${CMAKE_SOURCE_DIR}/cmake/aarch64.cmake)
