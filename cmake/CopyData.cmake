# Copies the data folder beside the built programs, skipping files that are current.
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*)
foreach(f IN LISTS files)
  if(f STREQUAL "README.md")
    continue()
  endif()
  if(${SRC}/${f} IS_NEWER_THAN ${DST}/${f})
    get_filename_component(dir ${DST}/${f} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    # Copied under another name and renamed: a running program may map the old file.
    file(COPY_FILE ${SRC}/${f} ${DST}/${f}.tmp)
    file(RENAME ${DST}/${f}.tmp ${DST}/${f})
  endif()
endforeach()
