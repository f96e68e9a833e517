# TinyXML built from source with the project's compiler, for targets whose system has no
# build of it (Windows): scripts/setup windows unpacks Debian's source package into .deps/.
set(RV_TINYXML_SOURCE_DIR "" CACHE PATH "Unpacked TinyXML source (tinyxml.cpp and friends)")
if(NOT RV_TINYXML_SOURCE_DIR)
  file(GLOB _rv_tinyxml_dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/.deps/tinyxml-*)
  foreach(dir IN LISTS _rv_tinyxml_dirs)
    if(EXISTS ${dir}/tinyxmlparser.cpp)
      set(RV_TINYXML_SOURCE_DIR ${dir})
    endif()
  endforeach()
endif()
if(NOT EXISTS "${RV_TINYXML_SOURCE_DIR}/tinyxmlparser.cpp")
  message(FATAL_ERROR "No TinyXML source for this target: run scripts/setup windows, "
                      "or set RV_TINYXML_SOURCE_DIR")
endif()
add_library(tinyxml_ext STATIC
  ${RV_TINYXML_SOURCE_DIR}/tinyxml.cpp ${RV_TINYXML_SOURCE_DIR}/tinystr.cpp
  ${RV_TINYXML_SOURCE_DIR}/tinyxmlerror.cpp ${RV_TINYXML_SOURCE_DIR}/tinyxmlparser.cpp)
target_include_directories(tinyxml_ext SYSTEM PUBLIC ${RV_TINYXML_SOURCE_DIR})
target_compile_definitions(tinyxml_ext PUBLIC TIXML_USE_STL)
