# zyl81Config.cmake: the client library of an installed zyl home for find_package(zyl81).
#
#   find_package(zyl81 REQUIRED)          # CMAKE_PREFIX_PATH or zyl81_DIR names the home
#   target_link_libraries(app PRIVATE zyl81::zyl81)
#
# The imported target zyl81::zyl81 carries the home's include directory (vx.h) and
# lib/libzyl81.so; zyl81_HOME names the home (what ZYLHOME is set to when the program runs
# the server in process).
get_filename_component(zyl81_HOME "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT EXISTS "${zyl81_HOME}/lib/libzyl81.so" OR NOT EXISTS "${zyl81_HOME}/include/vx.h")
  set(zyl81_FOUND FALSE)
  set(zyl81_NOT_FOUND_MESSAGE "no lib/libzyl81.so and include/vx.h in the home ${zyl81_HOME}")
  return()
endif()
if(NOT TARGET zyl81::zyl81)
  add_library(zyl81::zyl81 SHARED IMPORTED)
  set_target_properties(zyl81::zyl81 PROPERTIES
    IMPORTED_LOCATION "${zyl81_HOME}/lib/libzyl81.so"
    IMPORTED_SONAME "libzyl81.so"
    INTERFACE_INCLUDE_DIRECTORIES "${zyl81_HOME}/include")
endif()
