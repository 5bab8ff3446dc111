# Redraws the icons with scripts/make_icons.py into OUT and compares them with
# the committed ones, so the icons in the tree are always the script's.
# Run as: cmake -DPYTHON=... -DSRC=<repo> -DOUT=<folder> -P config_icons_check.cmake
execute_process(COMMAND ${PYTHON} ${SRC}/scripts/make_icons.py ${OUT} RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "scripts/make_icons.py failed: ${rc}")
endif()
foreach(name 32x32.png 128x128.png 128x128@2x.png icon.png icon.ico icon.icns)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SRC}/apps/desktop/icons/${name} ${OUT}/${name}
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "apps/desktop/icons/${name} is not what scripts/make_icons.py draws: run the script and commit its output")
  endif()
endforeach()
