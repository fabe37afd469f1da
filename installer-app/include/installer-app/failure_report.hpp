#pragma once
// The texts users read in the setup and progress windows, in one place:
// error texts turned into the Chinese reports (what did not finish, why in
// words they understand, what the system said, what to do), the captions of
// their boxes, the questions asked and the status lines. The phases' own
// texts are rows of the install phase table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "installer-platform/install_transaction.hpp"

namespace velmor::app {

inline constexpr std::string_view kFailureCaption = "维尔莫安装失败详情";
inline constexpr std::string_view kLaunchFailureCaption = "维尔莫启动失败详情";

inline constexpr std::string_view kConsentQuestion = "请阅读《用户隐私协议》。是否同意协议并继续安装？";
inline constexpr std::string_view kExitQuestion = "正在安装，确定退出？";
// The status line once a cancel has begun; later events do not replace it.
inline constexpr std::string_view kCancellingStatus = "正在取消安装...";

// The setup window's status line from the start of an install until its
// first event.
std::string installing_status(std::string_view display_name);
// ... while the install waits for the download, with its percentage.
std::string download_wait_status(std::uint64_t percentage);

// Control characters blanked, at most 700 characters (then "…"); a blank
// result becomes "安装器没有返回可用的错误详情".
std::string render_system_detail(std::string_view error);

// The step name of a phase; nothing means the failure came outside an install.
std::string_view failure_step_name(std::optional<platform::InstallPhase> phase);

// The setup window's status line after a failed install.
std::string install_failure_status(std::optional<platform::InstallPhase> phase);
// ... after a failed download, and after the disk-space refusal.
inline constexpr std::string_view kDownloadFailureStatus = "安装失败：下载安装包未完成，请处理后重试";
inline constexpr std::string_view kDiskSpaceStatus = "磁盘空间不足，请更换安装目录";

std::string install_failure_reason(std::string_view error);
std::string install_failure_report(std::string_view error, std::optional<platform::InstallPhase> phase,
                                   std::string_view log_path);

std::string launch_failure_reason(std::string_view error);
std::string launch_failure_report(std::string_view error, std::string_view program, std::string_view log_path);

// A failed download of the online installer, reported while the user waits.
std::string download_failure_reason(std::string_view error);
std::string download_failure_report(std::string_view error, std::string_view log_path);

// A failed uninstall: the step it did not finish is named by the error's
// own prefix (stopping the client, reading the receipt, removing files).
inline constexpr std::string_view kUninstallFailureCaption = "维尔莫卸载失败详情";
std::string_view uninstall_failure_step(std::string_view error);
std::string uninstall_failure_reason(std::string_view error);
std::string uninstall_failure_report(std::string_view error, std::string_view log_path);

// needed = required × 11 ÷ 10, rounded up.
std::uint64_t needed_disk_space(std::uint64_t required_bytes);
std::string disk_space_warning(std::uint64_t needed_bytes, std::uint64_t free_bytes);

}  // namespace velmor::app
