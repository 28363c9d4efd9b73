add_executable(bench_acm acm.cpp)
target_link_libraries(bench_acm PRIVATE ripper_audio)
