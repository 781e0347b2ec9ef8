# The web query under wine: libcurl on Schannel against the host build's
# loopback HTTPS server, trusting its throwaway CA through the bundle alone.
# The program needs cacert.pem beside it, the bundle the window ships with.
if(TARGET lumvara_updates)
    add_executable(vendor_query_under_wine VendorQueryUnderWine.cpp)
    target_link_libraries(vendor_query_under_wine PRIVATE lumvara_updates)
    add_dependencies(vendor_query_under_wine lumvara_resources)
    lumvara_warnings(vendor_query_under_wine)

    set(LUMVARA_HTTPS_TEST_SERVER "" CACHE FILEPATH
        "The host build's https-test-server, for the web query under wine")
    if(LUMVARA_WINE AND LUMVARA_HTTPS_TEST_SERVER)
        find_program(LUMVARA_BASH bash REQUIRED)
        add_test(NAME vendor_query_over_https_under_wine
            COMMAND ${LUMVARA_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/run-vendor-query-wine.sh
                    ${CMAKE_BINARY_DIR}/wine-https ${LUMVARA_WINE}
                    $<TARGET_FILE:vendor_query_under_wine> ${LUMVARA_HTTPS_TEST_SERVER})
        set_tests_properties(vendor_query_over_https_under_wine PROPERTIES TIMEOUT 300)
    endif()
endif()
