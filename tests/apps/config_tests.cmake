# The compiled configuration, the icon decoder and the icons themselves.
tessaron_add_test(apps_config_test SOURCES config_test.cpp config_ico_image_test.cpp
  LIBS tessaron_app_config tessaron_ico_image LABELS unit)
target_compile_definitions(apps_config_test PRIVATE TESSARON_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME apps_config_icons_match_script
           COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE} -DSRC=${PROJECT_SOURCE_DIR}
                   -DOUT=${CMAKE_CURRENT_BINARY_DIR}/redrawn-icons -P ${CMAKE_CURRENT_SOURCE_DIR}/config_icons_check.cmake)
  set_tests_properties(apps_config_icons_match_script PROPERTIES LABELS unit)
endif()
