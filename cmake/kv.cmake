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
