# kv_add_test(<name> LABELS <label>... SOURCES <src>... [LIBS <lib>...]
#             [QT] [RESOURCE_LOCK <lock>...] [TIMEOUT <s>])
# One CTest entry per test program. QT tests get a QApplication on the
# offscreen platform from the shared test main.
function(kv_add_test name)
  cmake_parse_arguments(T "QT" "TIMEOUT" "LABELS;SOURCES;LIBS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${name} PRIVATE kv_test_main_qt ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE kv_test_main ${T_LIBS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()
