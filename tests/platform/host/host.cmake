quillet_add_test(host_dialog_test GUI SOURCES qtprogressdialog_test.cpp LIBS platform_host Qt6::Test)
quillet_add_test(host_session_test SOURCES session_test.cpp LIBS platform_host TIMEOUT 300)
add_dependencies(host_session_test quillet_ondel vellor-host)
target_compile_definitions(host_session_test PRIVATE VELLOR_HOST="$<TARGET_FILE:vellor-host>")
