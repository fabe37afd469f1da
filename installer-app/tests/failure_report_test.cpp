#include "installer-app/failure_report.hpp"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using platform::InstallPhase;

TEST(FailureReport, InstallReasonsInRowOrder) {
  const std::pair<std::string, std::string> cases[] = {
      {"write C:\\Velmor\\velmor.exe: The process cannot access the file because it is being used by another "
       "process. (os error 32)",
       "文件被其他程序占用，Windows 无法替换。"},
      {"Access is denied. (os error 5) while disk full", "安装盘可用空间不足。"},
      {"Archive entry is truncated", "安装包不完整或已损坏，请重新下载安装包。"},
      {"installer bundle hash mismatch", "安装包不完整或已损坏，请重新下载安装包。"},
      {"installer payload signature is missing",
       "安装包没有发布者的有效签名，可能已被篡改，请从官方网站重新下载安装包。"},
      {"installer payload is not signed by a publisher key of this installer",
       "安装包没有发布者的有效签名，可能已被篡改，请从官方网站重新下载安装包。"},
      {"installer payload signature block is malformed",
       "安装包没有发布者的有效签名，可能已被篡改，请从官方网站重新下载安装包。"},
      {"拒绝访问", "Windows 或安全软件拒绝写入安装目录。"},
      {"something else (os error 87)", "Windows 返回了错误，详见下方系统返回信息。"},
      {"installation directory D:\\Games\\velmor already holds files of another program (archive, disk full.txt); "
       "choose an empty folder or a new one",
       "所选安装目录中已有其他程序的文件，安装器不会改动这个文件夹。请选择一个空文件夹或新建文件夹后重试。"},
  };
  for (const auto& [error, reason] : cases) EXPECT_EQ(install_failure_reason(error), reason) << error;
}

TEST(FailureReport, DownloadReasonsInRowOrder) {
  const std::pair<std::string, std::string> cases[] = {
      {"installer download SHA-256 differs from the update policy", "下载的安装包不完整或已损坏，已自动删除。"},
      {"installer download size differs from the update policy", "下载的安装包不完整或已损坏，已自动删除。"},
      {"installer download is larger than the update policy", "下载的安装包不完整或已损坏，已自动删除。"},
      {"installer download ended before the published size", "下载的安装包不完整或已损坏，已自动删除。"},
      {"downloaded installer version differs from the update policy", "服务器暂未提供可用于当前环境的安装包。"},
      {"no client release is published for this environment", "服务器暂未提供可用于当前环境的安装包。"},
      {"update policy request returned HTTP 404", "服务器暂未提供可用于当前环境的安装包。"},
      {"payload manifest identity does not match", "服务器暂未提供可用于当前环境的安装包。"},
      {"There is not enough space on the disk. (os error 112)", "临时目录所在磁盘空间不足，无法保存安装包。"},
      {"No space left on device (os error 28)", "临时目录所在磁盘空间不足，无法保存安装包。"},
      {"installer download stalled", "无法连接下载服务器或下载中断。"},
      {"installer download request failed: Could not resolve host", "无法连接下载服务器或下载中断。"},
      // A network failure of the policy request is no statement about what is published.
      {"update policy request failed: Failed to connect to api.velmor.test port 443", "无法连接下载服务器或下载中断。"},
      {"update policy request timed out", "无法连接下载服务器或下载中断。"},
      {"update policy response failed: Connection reset by peer", "无法连接下载服务器或下载中断。"},
      {"installer download interrupted: transfer closed", "无法连接下载服务器或下载中断。"},
      {"update policy does not match this installer", "服务器暂未提供可用于当前环境的安装包。"},
      {"update policy signature is missing", "服务器暂未提供可用于当前环境的安装包。"},
      {"update policy signature is invalid", "服务器暂未提供可用于当前环境的安装包。"},
      {"update policy signature has expired", "服务器暂未提供可用于当前环境的安装包。"},
      {"update policy offers an older release than the installed one", "服务器暂未提供可用于当前环境的安装包。"},
      {"update policy signature has no expiry", "服务器暂未提供可用于当前环境的安装包。"},
      {"registered client version is not a version number: 6.1-beta",
       "本机登记的已安装版本无效，请用完整安装包重新安装。"},
      {"registered client version is unreadable: query registry value size failed with Win32 error 5",
       "本机登记的已安装版本无效，请用完整安装包重新安装。"},
  };
  for (const auto& [error, reason] : cases) EXPECT_EQ(download_failure_reason(error), reason) << error;
  EXPECT_EQ(
      download_failure_report("installer download stalled", "C:\\Temp\\velmor-installer\\installer.log"),
      "安装未能完成\n\n未完成步骤：下载安装包\n失败原因：无法连接下载服务器或下载中断。\n\n系统返回：installer "
      "download stalled\n\n处理建议：检查网络连接后点击安装重试，安装程序会重新下载。\n\n详细日志：C:\\Temp\\velmor-"
      "installer\\installer.log");
}

TEST(FailureReport, SystemDetail) {
  EXPECT_EQ(render_system_detail(""), "安装器没有返回可用的错误详情");
  // U+3000 is the ideographic space, so trimming has to know more than ASCII blanks.
  EXPECT_EQ(render_system_detail(" \t\n\u3000"), "安装器没有返回可用的错误详情");
  // CR and LF are each replaced by one space, which is why a CRLF leaves two.
  EXPECT_EQ(render_system_detail("line one\r\nline two"), "line one  line two");
  const std::string long_text(1000, 'x');
  // Text over 700 characters is cut to 700 and gets an ellipsis on top; exactly 700 stays as it
  // is.
  EXPECT_EQ(render_system_detail(long_text), std::string(700, 'x') + "…");
  EXPECT_EQ(render_system_detail(std::string(700, 'y')), std::string(700, 'y'));
  // Characters, not bytes, are counted.
  std::string chinese;
  // Each of these characters takes three bytes in UTF-8. The 701 characters are 2103 bytes and are
  // cut to 2100; a cut at 700 bytes would split a character.
  for (int i = 0; i < 701; ++i) chinese += "错";
  EXPECT_EQ(render_system_detail(chinese), chinese.substr(0, 700 * 3) + "…");
}

TEST(FailureReport, Texts) {
  // Without a phase the report names preparation as the unfinished step.
  EXPECT_EQ(
      install_failure_report("boom", std::nullopt, "C:\\Temp\\velmor-installer\\installer.log"),
      "安装未能完成\n\n未完成步骤：准备安装\n失败原因：Windows 返回了错误，详见下方系统返回信息。\n\n系统返回：boom"
      "\n\n处理建议：处理上述问题后重新运行安装包即可。安装会重新写入全部程序文件，不需要先卸载，也不需要更换目录。"
      "\n\n详细日志：C:\\Temp\\velmor-installer\\installer.log");
  EXPECT_NE(install_failure_report("x", InstallPhase::Writing, "l").find("未完成步骤：写入程序文件\n"),
            std::string::npos);
  EXPECT_EQ(failure_step_name(InstallPhase::Registering), "写入安装信息与快捷方式");
  EXPECT_EQ(launch_failure_reason("The system cannot find the file specified. (os error 2)"),
            "已安装的程序入口不存在或被安全软件移除。");
  EXPECT_EQ(launch_failure_reason("Access is denied. (os error 5)"), "Windows 或安全软件拒绝启动已安装的程序。");
  // A code without its own launch reason still tells the user that the files were written.
  EXPECT_EQ(launch_failure_reason("(os error 193)"), "Windows 没有成功创建程序进程，安装文件本身已经写入。");
  EXPECT_NE(launch_failure_report("e", "D:\\Velmor\\velmor.exe", "l").find("\n程序位置：D:\\Velmor\\velmor.exe\n"),
            std::string::npos);
  // A tenth is added and the result rounded up. 10 gives exactly 11, so a rounding error in the
  // calculation must not lift it to 12.
  EXPECT_EQ(needed_disk_space(10), 11u);
  EXPECT_EQ(needed_disk_space(11), 13u);  // 12.1 rounded up
  // The need is rounded up and the free space down: one byte over 1 MB shows as 2MB, and 5 MB plus
  // 7 bytes shows as 5MB.
  EXPECT_EQ(disk_space_warning(1048577, 5 * 1048576 + 7),
            "安装盘可用空间不足：需要至少2MB，当前可用5MB。请清理磁盘或更换安装目录后重试。");
}

// Each uninstall error names its own unfinished step and reason.
TEST(FailureReport, UninstallStepsAndReasons) {
  struct Case {
    const char* error;
    const char* step;
    const char* reason;
  };
  const Case cases[] = {
      {"uninstall could not remove 1 item(s): D:\\velmor\\velmor.exe: being used by another process (os error 32)",
       "删除程序文件", "有文件正被其他程序占用，卸载程序等待后仍无法删除。"},
      {"uninstall could not remove 1 item(s): D:\\velmor\\a.dll: Access is denied. (os error 5)", "删除程序文件",
       "Windows 或安全软件拒绝删除安装目录中的文件。"},
      {"install receipt D:\\velmor\\.velmor-install-receipt.json: missing field", "读取安装记录",
       "安装记录已损坏，卸载程序无法确定哪些文件属于这次安装，因此没有删除任何文件。"},
      {"stopping running client processes: snapshot failed (os error 5)", "关闭正在运行的客户端",
       "Windows 或安全软件拒绝删除安装目录中的文件。"},
      {"the uninstaller copy ended with exit code 0 before the uninstall finished", "删除程序文件",
       "Windows 返回了错误，详见下方系统返回信息。"},
      {"installation directory D:\\velmor does not exist", "准备卸载", "Windows 返回了错误，详见下方系统返回信息。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uninstall_failure_step(c.error), c.step) << c.error;
    EXPECT_EQ(uninstall_failure_reason(c.error), c.reason) << c.error;
    const auto report = uninstall_failure_report(c.error, "C:\\Temp\\velmor-installer\\installer.log");
    EXPECT_TRUE(report.starts_with(std::string("卸载未能完成\n\n未完成步骤：") + c.step + "\n失败原因：" + c.reason +
                                   "\n\n系统返回：" + c.error))
        << report;
    EXPECT_TRUE(report.ends_with("\n\n详细日志：C:\\Temp\\velmor-installer\\installer.log"));
  }
}

}  // namespace
}  // namespace velmor::app
