# timelimits.cmake: read by ctest with the tests (see tests/CMakeLists.txt,
# which writes vorn_limits, "test=seconds;..."): each test's time limit
# times VORN_TIME_SCALE, a whole number, when the environment sets it.
if(DEFINED ENV{VORN_TIME_SCALE} AND "$ENV{VORN_TIME_SCALE}" MATCHES "^[1-9][0-9]*$")
  foreach(entry ${vorn_limits})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 test)
    list(GET pair 1 limit)
    math(EXPR limit "${limit} * $ENV{VORN_TIME_SCALE}")
    set_tests_properties(${test} PROPERTIES TIMEOUT ${limit})
  endforeach()
endif()
