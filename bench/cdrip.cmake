add_executable(bench_cdrip cdrip.cpp)
target_link_libraries(bench_cdrip PRIVATE ripper_cd)
