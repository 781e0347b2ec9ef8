# The version rules and the web query. The query tests run a loopback HTTPS
# server of their own, on OpenSSL and POSIX sockets; https-test-server is that
# server as a program, for the Windows build's query under wine.
lumvara_test(firmware_check_tests SOURCES FirmwareCheckTest.cpp LIBS lumvara_vendor)
# The state the window shows, and changes from outside it, without a toolkit.
lumvara_test(dongle_status_tests SOURCES DongleStatusTest.cpp LIBS lumvara_status)
lumvara_test(latest_version_worker_tests LABEL threaded
    SOURCES LatestVersionWorkerTest.cpp LIBS lumvara_vendor)
if(UNIX AND NOT APPLE)
    # The query through its helper process; cancelled from another thread.
    lumvara_test(version_query_process_tests LABEL threaded
        SOURCES VersionQueryProcessTest.cpp LIBS lumvara_vendor)
endif()
if(UNIX)
    find_package(OpenSSL REQUIRED)
    add_library(lumvara_tls_test_server STATIC
        ${PROJECT_SOURCE_DIR}/tests/support/TlsTestServer.cpp)
    target_include_directories(lumvara_tls_test_server PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(lumvara_tls_test_server PUBLIC OpenSSL::SSL OpenSSL::Crypto)
    lumvara_warnings(lumvara_tls_test_server)
    lumvara_test(vendor_service_tests LABEL threaded
        SOURCES VendorServiceTest.cpp LIBS lumvara_vendor lumvara_tls_test_server)

    add_executable(https-test-server ${PROJECT_SOURCE_DIR}/tests/support/https-test-server.cpp)
    target_link_libraries(https-test-server PRIVATE lumvara_tls_test_server)
    lumvara_warnings(https-test-server)
endif()
