# kv_area(target dir deps): a static library of every .cpp in dir; an empty area is an INTERFACE target
# so that dependents link whether or not the area has code yet.
function(kv_area target dir deps)
  file(GLOB src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(src)
    add_library(${target} STATIC ${src})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${deps})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${deps})
  endif()
endfunction()

# What a test or benchmark of each area links.
set(KV_TEST_LIBS_host kvhost)
set(KV_TEST_LIBS_base kvbase kvhost)
set(KV_TEST_LIBS_image kvimage kvengine kvimage kvbase kvhost)
# The HTML parser asks the site features' radio stream routines.
set(KV_TEST_LIBS_engine kvengine kvimage kvengine kvfeatures kvengine kvbase kvhost)
set(KV_TEST_LIBS_net kvnet kvimage kvbase kvhost kv_mbedtls)
set(KV_TEST_LIBS_render kvrender kvengine kvimage kvfeatures kvengine kvbase kvhost)
set(KV_TEST_LIBS_browser kvbrowser kvfeatures kvvideo kvrender kvbrowser kvnet kvengine kvimage kvbase kvhost)
# The HTML parser asks the site features back (video links, embeds, radio streams).
set(KV_TEST_LIBS_features kvfeatures kvnet kvengine kvfeatures kvengine kvimage kvbase kvhost)
set(KV_TEST_LIBS_video kvvideo kvnet kvbase kvhost)
set(KV_TEST_LIBS_ui kvui kvbrowser kvfeatures kvvideo kvrender kvbrowser kvnet kvengine kvimage kvbase kvhost)
set(KV_TEST_LIBS_programs kvnet kvimage kvbase kvhost kv_mbedtls)
set(KV_TEST_LIBS_pelvaron kvpelvaron kvradio kvvideo kvnet kvimage kvbase kvhost kv_mbedtls)
# The interface's own modules (the executable's ui/ files that hold no main), as a library for their tests.
set(KV_TEST_LIBS_addon kvaddon_js kvaddon_engine kvaddon_stub kvaddon_engine kvhost kv_quickjs)

