# Fails when a C++ source differs from the project's .clang-format.
#   cmake -DCLANG_FORMAT=<clang-format> -DROOT=<source dir> -P CheckFormat.cmake
# Run by ctest (format_check); `clang-format -i` on the named files fixes what it reports.
set(files "")
foreach(dir src tests bench fuzz tools)
  file(GLOB_RECURSE found ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.cpp)
  list(APPEND files ${found})
endforeach()
list(SORT files)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "clang-format: the files above differ from .clang-format")
endif()
