# The rotator interface model and its closed-loop harness, shared by the unit
# tests and the closed-loop benchmark (which bring the fakes themselves).
add_library(kestrow_closed_loop STATIC
  ${CMAKE_CURRENT_LIST_DIR}/RotatorModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClosedLoop.cpp)
target_include_directories(kestrow_closed_loop PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrow_closed_loop PUBLIC kestrow_portable)
target_link_libraries(kestrow_unit_tests PRIVATE kestrow_closed_loop)
