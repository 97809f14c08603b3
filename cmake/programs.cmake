# The ready program directory: Korvane, Korvane.info, Plugins/Brimlox, Plugins/Pelvaron, Fonts/, Languages/,
# ca-bundle.crt.
set(KV_PROGDIR "${CMAKE_BINARY_DIR}/Korvane")
set_target_properties(kvhost PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${KV_PROGDIR}/Libs")

# A companion program is a loadable module with hidden symbols that carries its own copy of the subsystem code
# (static libraries, kept private by --exclude-libs), so its module state is its own as a separate program's is.
function(kv_module target dir deps)
  file(GLOB src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT src)
    return()
  endif()
  add_library(${target} MODULE ${src})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE kvhost ${deps})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${target}
    LIBRARY_OUTPUT_DIRECTORY "${KV_PROGDIR}/Plugins" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN/../Libs" INSTALL_RPATH "$ORIGIN/../Libs")
  # Sanitizer and coverage runtimes live in the executable, so such a module has undefined references by design.
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--exclude-libs,ALL
    $<$<NOT:$<OR:$<BOOL:${KV_SANITIZE}>,$<BOOL:${KV_FUZZ}>>>:-Wl,--no-undefined>)
endfunction()

# The shell is a library (its tests link it) and the program's entry.
file(GLOB KV_UI_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*.cpp)
list(FILTER KV_UI_SRC EXCLUDE REGEX "/amiga_main\\.cpp$")
list(FILTER KV_UI_SRC EXCLUDE REGEX "/theme[^/]*\\.cpp$")
add_library(kvui STATIC ${KV_UI_SRC})
target_include_directories(kvui PUBLIC ${CMAKE_SOURCE_DIR})
# kvbrowser again after kvrender: the painter's image step calls back into the browser core.
target_link_libraries(kvui PUBLIC kvhost kvtheme kvbrowser kvfeatures kvvideo kvrender kvbrowser kvnet kvengine kvimage kvbase)
set(KV_MAIN_SRC ${CMAKE_SOURCE_DIR}/ui/amiga_main.cpp)
if(EXISTS ${KV_MAIN_SRC})
  add_executable(Korvane ${KV_MAIN_SRC})
  target_link_libraries(Korvane PRIVATE kvui)
  set_target_properties(Korvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${KV_PROGDIR}"
    BUILD_RPATH "$ORIGIN/Libs" INSTALL_RPATH "$ORIGIN/Libs")
endif()

# The add-on builds the style engine, the URL code and the browser's script scanner itself, with zone calls served
# by its heap stub.
file(GLOB KV_ADDON_ENGINE_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/css*.cpp)
add_library(kvaddon_engine STATIC ${KV_ADDON_ENGINE_SRC} ${CMAKE_SOURCE_DIR}/base/url.cpp
  ${CMAKE_SOURCE_DIR}/base/crypto.cpp ${CMAKE_SOURCE_DIR}/features/jsscan.cpp)
target_include_directories(kvaddon_engine PUBLIC ${CMAKE_SOURCE_DIR})
add_library(kvaddon_stub STATIC ${CMAKE_SOURCE_DIR}/addon/css_zone_stub.cpp)
target_include_directories(kvaddon_stub PUBLIC ${CMAKE_SOURCE_DIR})
# The add-on's engine side (sessions, pool, logs) for its tests and benchmarks; the module compiles its own copy.
# The window-and-DOM script becomes the constant dom_js at build time, both files in one closure.
add_executable(js2inc ${CMAKE_SOURCE_DIR}/tools/js2inc.cpp)
set(KV_DOM_JS_SRC ${CMAKE_SOURCE_DIR}/addon/script/win.js ${CMAKE_SOURCE_DIR}/addon/script/dom.js)
set(KV_DOM_JS_CPP ${CMAKE_BINARY_DIR}/gen/dom_js.cpp)
add_custom_command(OUTPUT ${KV_DOM_JS_CPP} COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gen
  COMMAND js2inc ${KV_DOM_JS_CPP} ${KV_DOM_JS_SRC} DEPENDS js2inc ${KV_DOM_JS_SRC} VERBATIM)
file(GLOB KV_ADDON_JS_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/addon/jsrun*.cpp)
add_library(kvaddon_js STATIC ${KV_ADDON_JS_SRC} ${KV_DOM_JS_CPP})
target_include_directories(kvaddon_js PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kvaddon_js PUBLIC kvhost kv_quickjs kvaddon_engine)
kv_module(Brimlox addon "kvaddon_engine;kv_quickjs")
target_sources(Brimlox PRIVATE ${KV_DOM_JS_CPP})
# The radio player carries the radio stream routines itself (the browser has them in kvfeatures) and gives its
# own identity TR, so base/lang never comes in: the browser translates the player's texts once, for display.
# It decodes MP3 through libmpg123 and reads the AAC tables of the video area.
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
add_library(kvradio STATIC ${CMAKE_SOURCE_DIR}/features/radio.cpp)
target_include_directories(kvradio PUBLIC ${CMAKE_SOURCE_DIR})
file(GLOB KV_PELVARON_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/pelvaron/*.cpp)
add_library(kvpelvaron STATIC ${KV_PELVARON_SRC})
target_include_directories(kvpelvaron PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kvpelvaron PUBLIC kvradio kvvideo kvnet kvbase kvhost PkgConfig::MPG123)
kv_module(Pelvaron pelvaron "kvradio;kvvideo;kvnet;kvbase;PkgConfig::MPG123")

# Fonts: DejaVu under the names the renderer asks for.
set(_fonts
  KVSans-Regular DejaVuSans KVSans-Bold DejaVuSans-Bold
  KVSerif-Regular DejaVuSerif KVSerif-Bold DejaVuSerif-Bold
  KVMono-Regular DejaVuSansMono KVMono-Bold DejaVuSansMono-Bold)
file(MAKE_DIRECTORY "${KV_PROGDIR}/Fonts" "${KV_PROGDIR}/Languages" "${KV_PROGDIR}/Plugins")
list(LENGTH _fonts _n)
math(EXPR _last "${_n} - 1")
foreach(i RANGE 0 ${_last} 2)
  math(EXPR j "${i} + 1")
  list(GET _fonts ${i} _dst)
  list(GET _fonts ${j} _src)
  configure_file("/usr/share/fonts/truetype/dejavu/${_src}.ttf" "${KV_PROGDIR}/Fonts/${_dst}.ttf" COPYONLY)
endforeach()
configure_file("/etc/ssl/certs/ca-certificates.crt" "${KV_PROGDIR}/ca-bundle.crt" COPYONLY)
# The program's icon, made from ui/Icons/Korvane.png by ui/Icons/make_info.py.
configure_file("${CMAKE_SOURCE_DIR}/ui/Icons/Korvane.info" "${KV_PROGDIR}/Korvane.info" COPYONLY)
# Pelvaron's PROGDIR is Plugins/: it verifies https streams against its own copy.
configure_file("/etc/ssl/certs/ca-certificates.crt" "${KV_PROGDIR}/Plugins/ca-bundle.crt" COPYONLY)
file(GLOB _langs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/Languages/*)
foreach(f ${_langs})
  get_filename_component(_b "${f}" NAME)
  configure_file("${f}" "${KV_PROGDIR}/Languages/${_b}" COPYONLY)
endforeach()
