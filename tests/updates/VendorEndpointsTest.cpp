// The vendor's addresses, and whatever the server answered kept inside one
// path segment of them.

#include <gtest/gtest.h>

#include <string>

#include "updates/VendorService.hpp"

namespace lumvara {

namespace {

// Letters, digits and "-._~" pass unchanged, and every other byte becomes a percent sign and two
// upper-case hex digits.
TEST(PercentEncodePathSegment, KeepsOnlyTheUnreservedCharacters) {
    const std::string unreserved =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    EXPECT_EQ(percentEncodePathSegment(unreserved), unreserved);

    struct Case {
        std::string text;
        std::string encoded;
    };
    // Encoding goes byte by byte, with no regard to UTF-8: C3 A9 gives %C3%A9 and a stray FF gives
    // %FF. The NUL case states its length of 3, because a string built from the bare literal would
    // end at the NUL.
    const Case cases[] = {
        {"", ""},
        {"1.2.4", "1.2.4"},
        {"../x", "..%2Fx"},
        {"a/b?c#d", "a%2Fb%3Fc%23d"},
        {"100%", "100%25"},
        {"1 2+3", "1%202%2B3"},
        {"1.2\r\nHost: x", "1.2%0D%0AHost%3A%20x"},
        {std::string("a\0b", 3), "a%00b"},
        {"\x7F", "%7F"},
        {"\xC3\xA9\xFF", "%C3%A9%FF"},
        {"@:;=&$,!*'()[]\\", "%40%3A%3B%3D%26%24%2C%21%2A%27%28%29%5B%5D%5C"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, which the loop alone would not show.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percentEncodePathSegment(c.text), c.encoded);
    }
}

TEST(VendorEndpoints, BuildsEveryAddressFromTheBase) {
    const VendorEndpoints endpoints{"https://vendor.test"};
    EXPECT_EQ(endpoints.latestVersionUrl(false), "https://vendor.test/Dongle/QNV208/latest");
    // The flag picks the second firmware's address, the one ending in "_as".
    EXPECT_EQ(endpoints.latestVersionUrl(true), "https://vendor.test/Dongle/QNV208/latest_as");
    EXPECT_EQ(endpoints.productPageUrl(), "https://vendor.test/Dongle/QNV208.html");
    EXPECT_EQ(endpoints.licencesUrl(), "https://vendor.test/support/third_lic.html");
    EXPECT_EQ(endpoints.downloadUrl("1.2.4"), "https://vendor.test/support/QNV208_1.2.4.zip");
    // Whatever the server answered stays inside the file name.
    EXPECT_EQ(endpoints.downloadUrl("1/../../x?y#z"),
              "https://vendor.test/support/QNV208_1%2F..%2F..%2Fx%3Fy%23z.zip");
}

TEST(VendorEndpoints, TheConfiguredBaseIsHttpsWithoutATrailingSlash) {
    const std::string base = VendorEndpoints::configured().baseUrl;
    EXPECT_TRUE(base.starts_with("https://")) << base;
    EXPECT_GT(base.size(), std::string("https://").size()) << base;
    // The addresses are built by adding "/..." to the base, so a slash at its end would be
    // doubled.
    EXPECT_FALSE(base.ends_with("/")) << base;
}

}  // namespace

}  // namespace lumvara
