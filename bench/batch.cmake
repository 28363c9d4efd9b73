add_executable(bench_batch batch.cpp)
target_link_libraries(bench_batch PRIVATE ripper_app)
