// Where user namespaces are not allowed, WebKit's sandbox is turned off by its own variable
// and the log says so; where they are, nothing changes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/web/WebKitSandbox.h"

namespace {

TEST(WebKitSandboxTest, WithoutUserNamespacesTheSandboxGoesOffAndTheLogSaysSo) {
    unsetenv(web::kWebKitSandboxVariable);
    EXPECT_EQ(web::prepareWebKitSandbox(true), "");
    EXPECT_EQ(std::getenv(web::kWebKitSandboxVariable), nullptr) << "namespaces allowed: the sandbox stays";

    std::string message = web::prepareWebKitSandbox(false);
    EXPECT_NE(message.find("user namespaces are not allowed"), std::string::npos) << message;
    EXPECT_NE(message.find("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1"), std::string::npos) << message;
    ASSERT_NE(std::getenv(web::kWebKitSandboxVariable), nullptr);
    EXPECT_STREQ(std::getenv(web::kWebKitSandboxVariable), "1");

    // Set by the user already: left as it is, and said.
    setenv(web::kWebKitSandboxVariable, "yes", 1);
    message = web::prepareWebKitSandbox(false);
    EXPECT_NE(message.find("already off"), std::string::npos) << message;
    EXPECT_STREQ(std::getenv(web::kWebKitSandboxVariable), "yes");
    unsetenv(web::kWebKitSandboxVariable);

    // The probe answers without harm either way (a child makes the namespace, not this process).
    bool allowed = web::userNamespacesAllowed();
    EXPECT_EQ(web::userNamespacesAllowed(), allowed);
}

}  // namespace
