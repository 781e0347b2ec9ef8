# The version rules and the web query. The query tests run a loopback HTTPS
# server of their own, on OpenSSL and POSIX sockets.
lumvara_test(firmware_check_tests SOURCES FirmwareCheckTest.cpp LIBS lumvara_vendor)
lumvara_test(latest_version_worker_tests LABEL threaded
    SOURCES LatestVersionWorkerTest.cpp LIBS lumvara_vendor)
if(UNIX)
    find_package(OpenSSL REQUIRED)
    lumvara_test(vendor_service_tests LABEL threaded
        SOURCES VendorServiceTest.cpp ${PROJECT_SOURCE_DIR}/tests/support/TlsTestServer.cpp
        LIBS lumvara_vendor OpenSSL::SSL OpenSSL::Crypto)
endif()
