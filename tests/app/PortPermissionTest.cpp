// A port refused for want of its group: the open-failure message names the group and the command
// that adds the user to it, in the window's language.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LinkReasonText.h"
#include "common/Strings.h"
#include "device/LinkReason.h"
#include "device/RadarDevice.h"
#include "resources/StringTable.h"

namespace {

namespace fs = std::filesystem;

// A serial device node of the group dialout (mode 0660) opened by a user outside that group.
TEST(PortPermission, TheOpenFailureNamesTheGroupAndTheCommandInTheWindowsLanguage) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a device node and to open it as another user";
    }
    const struct group* dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    char folder[] = "/tmp/zelk-port-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    chmod(folder, 0755);
    const std::string node = std::string(folder) + "/ttyUSB7";
    // A USB serial adapter's numbers (188, 7): the open is refused before any driver is asked.
    ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0660, makedev(188, 7)), 0) << std::strerror(errno);
    ASSERT_EQ(chown(node.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(node.c_str(), 0660), 0); // past the umask

    const auto reasonAsNobody = [&](std::uint16_t language) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        const pid_t child = fork();
        if (child == 0) {
            const gid_t groups[] = {65534};
            if (setgroups(1, groups) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
                _exit(2);
            }
            SetUiLanguageId(language);
            ZELK_HANDLE device = ZELK_Interface_RadarDevice_Serial_Create();
            const int opened =
                ZELK_Interface_RadarDevice_Serial_OpenByPath(device, node.c_str(), 256000, 2, 1, 1, 100);
            const std::string text =
                WideToUtf8(OpenFailureReasonText(ZELK_Interface_RadarDevice_GetLastOpenErrno(device), node));
            ZELK_Interface_RadarDevice_Serial_Destroy(device);
            _exit(opened == 0 && write(out[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1);
        }
        close(out[1]);
        std::string text;
        char chunk[512];
        for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) {
            text.append(chunk, std::size_t(n));
        }
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not report";
        return text;
    };
    EXPECT_EQ(
        reasonAsNobody(kLangIdEnglishUS),
        "No permission to open " + node +
            ": your user is not in its group dialout. Run\n    sudo usermod -aG dialout $USER\nthen log "
            "out and in again.");
    EXPECT_EQ(reasonAsNobody(kLangIdChineseSimplified),
              "没有权限打开 " + node +
                  "：当前用户不在它的用户组 dialout 中。请执行\n    sudo usermod -aG dialout "
                  "$USER\n然后注销并重新登录。");
    fs::remove_all(folder);
}

// A node that no group may open (root:root 0600, as /dev/ttyS0 often is): the advice to join its
// group cannot help, so the window and zelk-radar find give the plain reason instead. A node whose
// group may read and write it still names that group.
TEST(PortPermission, AdviceToJoinAGroupOnlyWhereAGroupWouldHelp) {
    char folder[] = "/tmp/zelk-port-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string privateNode = std::string(folder) + "/ttyS0";
    const std::string groupNode = std::string(folder) + "/ttyUSB0";
    // Regular files stand in for the nodes: only owner, group and mode are looked at.
    for (const std::string& path : {privateNode, groupNode}) {
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    ASSERT_EQ(chmod(privateNode.c_str(), 0600), 0);
    ASSERT_EQ(chmod(groupNode.c_str(), 0660), 0);
    const struct group* dialout = getgrnam("dialout");
    const bool groupCase = geteuid() == 0 && dialout != nullptr && chown(groupNode.c_str(), 0, dialout->gr_gid) == 0;

    SetUiLanguageId(kLangIdEnglishUS);
    const std::string plainWords = LinkReasonWords(LinkReason::NoPermission, EACCES, privateNode);
    const std::string plainText = WideToUtf8(OpenFailureReasonText(EACCES, privateNode));
    for (const std::string& text : {plainWords, plainText}) {
        EXPECT_EQ(text.find("join the group"), std::string::npos) << text;
        EXPECT_EQ(text.find("usermod"), std::string::npos) << text;
        EXPECT_NE(text.find("with mode 0600"), std::string::npos) << text;
        EXPECT_NE(text.find("joining a group would not let you open it"), std::string::npos) << text;
    }
    EXPECT_EQ(plainText.rfind("No permission to open " + privateNode + ": it belongs to ", 0), 0u) << plainText;
    if (groupCase) {
        EXPECT_NE(LinkReasonWords(LinkReason::NoPermission, EACCES, groupNode).find("sudo usermod -aG dialout"),
                  std::string::npos);
        EXPECT_NE(WideToUtf8(OpenFailureReasonText(EACCES, groupNode)).find("sudo usermod -aG dialout"),
                  std::string::npos);
    }
    SetUiLanguageId(kLangIdChineseSimplified);
    EXPECT_NE(WideToUtf8(OpenFailureReasonText(EACCES, privateNode)).find("加入用户组也无法打开它"),
              std::string::npos);
    fs::remove_all(folder);
}

} // namespace
