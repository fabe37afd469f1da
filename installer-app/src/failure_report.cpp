#include "installer-app/failure_report.hpp"

#include <array>
#include <span>

#include "installer-app/install_phase_table.hpp"
#include "installer-base/unicode.hpp"
#include "installer-base/utf.hpp"
#include "installer-base/wide_arithmetic.hpp"
#include "installer-platform/directory_claim.hpp"

namespace velmor::app {

namespace {

struct ReasonRow {
  std::span<const std::string_view> needles;
  std::string_view reason;
};

// The first matching row wins, so row order is priority. Only ASCII letters are folded and the
// needles are not, so needles must be written in lower case: "Access is denied. (os error 5)"
// becomes "access is denied. (os error 5)" and gets the kDenied reason.
std::string_view classify(std::string_view error, std::span<const ReasonRow> rows, std::string_view otherwise) {
  const auto lower = base::ascii_lower(error);
  for (const auto& row : rows) {
    for (auto needle : row.needles) {
      if (lower.find(needle) != std::string::npos) return row.reason;
    }
  }
  return otherwise;
}

constexpr std::string_view kSpace[] = {"os error 112", "os error 39", "not enough space", "no space", "disk full"};
constexpr std::string_view kInUse[] = {"os error 32", "os error 33", "used by another process", "being used"};
constexpr std::string_view kDenied[] = {"access is denied", "permission denied", "os error 5", "拒绝访问", "权限不足"};
// Before the damaged row, which would take it for a broken download: the
// package is intact, but not the publisher's.
constexpr std::string_view kUnsigned[] = {"payload signature", "not signed by a publisher key"};
constexpr std::string_view kDamaged[] = {"payload hash mismatch", "installer payload", "payload manifest",
                                         "installer bundle", "archive"};
// First: the refusal quotes the folder's own names, which may hold any word below.
constexpr std::string_view kForeign[] = {platform::kForeignFilesText};
constexpr ReasonRow kInstallRows[] = {
    {kForeign, "所选安装目录中已有其他程序的文件，安装器不会改动这个文件夹。请选择一个空文件夹或新建文件夹后重试。"},
    {kSpace, "安装盘可用空间不足。"},
    {kInUse, "文件被其他程序占用，Windows 无法替换。"},
    {kDenied, "Windows 或安全软件拒绝写入安装目录。"},
    {kUnsigned, "安装包没有发布者的有效签名，可能已被篡改，请从官方网站重新下载安装包。"},
    {kDamaged, "安装包不完整或已损坏，请重新下载安装包。"},
};

constexpr std::string_view kMissing[] = {"not found", "cannot find", "找不到", "os error 2", "os error 3"};
constexpr ReasonRow kLaunchRows[] = {
    {kMissing, "已安装的程序入口不存在或被安全软件移除。"},
    {kDenied, "Windows 或安全软件拒绝启动已安装的程序。"},
};

// The network failed, whichever request it was: before the policy row, which
// would otherwise take every failed policy request for an unpublished build.
constexpr std::string_view kUnreachable[] = {"request failed: ", "request timed out",
                                             "response failed: ", "download stalled", "interrupted: "};
constexpr std::string_view kBroken[] = {"sha-256", "size differs", "larger than", "ended before"};
constexpr std::string_view kNotPublished[] = {"policy", "no client release", "identity", "version differs"};
constexpr std::string_view kTempSpace[] = {"os error 112", "os error 39", "not enough space", "no space"};
// This machine's record, not the server: first, whatever system text it carries.
constexpr std::string_view kRegistered[] = {"registered client version"};
constexpr std::string_view kConnectionReason = "无法连接下载服务器或下载中断。";
constexpr ReasonRow kDownloadRows[] = {
    {kRegistered, "本机登记的已安装版本无效，请用完整安装包重新安装。"},
    {kUnreachable, kConnectionReason},
    {kBroken, "下载的安装包不完整或已损坏，已自动删除。"},
    {kNotPublished, "服务器暂未提供可用于当前环境的安装包。"},
    {kTempSpace, "临时目录所在磁盘空间不足，无法保存安装包。"},
};

}  // namespace

std::string render_system_detail(std::string_view error) {
  // Counts code points, not bytes, so a cut never splits a character: 701 ASCII letters give 700
  // and an ellipsis.
  constexpr std::size_t kLimit = 700;
  std::string out;
  std::size_t pos = 0, count = 0;
  while (pos < error.size() && count < kLimit) {
    auto c = base::decode_utf8(error, pos);
    if (!c) {
      c = 0xFFFD;
      // Steps over one undecodable byte, which becomes one replacement character; decoding resumes
      // at the next byte.
      ++pos;
    }
    // Control characters, line breaks among them, become spaces, so the detail cannot break up the
    // report's layout.
    base::append_utf8(out, base::is_control(*c) ? U' ' : *c);
    ++count;
  }
  if (pos < error.size()) out += "…";
  // Empty input, or input that comes out as nothing but white space, gets a fixed sentence, so the
  // report has no blank field.
  if (base::trim_white_space(out).empty()) return "安装器没有返回可用的错误详情";
  return out;
}

std::string_view failure_step_name(std::optional<platform::InstallPhase> phase) {
  // No phase and a phase without a table row both read as the preparation step.
  const auto* row = phase ? install_phase_row(*phase) : nullptr;
  return row ? row->step_name : "准备安装";
}

std::string install_failure_status(std::optional<platform::InstallPhase> phase) {
  return "安装失败：" + std::string(failure_step_name(phase)) + "未完成，请处理后重试";
}

std::string install_failure_reason(std::string_view error) {
  return std::string(classify(error, kInstallRows, "Windows 返回了错误，详见下方系统返回信息。"));
}

// The reason is searched in the full raw error, while the report shows the shortened detail; a
// fragment past the cut still counts.
std::string install_failure_report(std::string_view error, std::optional<platform::InstallPhase> phase,
                                   std::string_view log_path) {
  return "安装未能完成\n\n未完成步骤：" + std::string(failure_step_name(phase)) + "\n失败原因：" +
         install_failure_reason(error) + "\n\n系统返回：" + render_system_detail(error) +
         "\n\n处理建议：处理上述问题后重新运行安装包即可。安装会重新写入全部程序文件，不需要先卸载，也不需要更换目录。"
         "\n\n详细日志：" +
         std::string(log_path);
}

std::string launch_failure_reason(std::string_view error) {
  return std::string(classify(error, kLaunchRows, "Windows 没有成功创建程序进程，安装文件本身已经写入。"));
}

std::string launch_failure_report(std::string_view error, std::string_view program, std::string_view log_path) {
  return "安装已经完成，但程序未能启动\n\n失败原因：" + launch_failure_reason(error) + "\n程序位置：" +
         std::string(program) + "\n系统返回：" + render_system_detail(error) +
         "\n\n处理建议：检查安全软件拦截记录；也可以关闭安装器后，从安装目录手动启动程序。\n\n详细日志：" +
         std::string(log_path);
}

std::string download_failure_reason(std::string_view error) {
  // With no match the connection reason is used, the same text as the first row.
  return std::string(classify(error, kDownloadRows, kConnectionReason));
}

std::string download_failure_report(std::string_view error, std::string_view log_path) {
  return "安装未能完成\n\n未完成步骤：下载安装包\n失败原因：" + download_failure_reason(error) + "\n\n系统返回：" +
         render_system_detail(error) + "\n\n处理建议：检查网络连接后点击安装重试，安装程序会重新下载。\n\n详细日志：" +
         std::string(log_path);
}

std::string_view uninstall_failure_step(std::string_view error) {
  if (error.starts_with("stopping running client processes")) return "关闭正在运行的客户端";
  if (error.starts_with("install receipt")) return "读取安装记录";
  if (error.starts_with("uninstall could not remove") || error.starts_with("the uninstaller copy ended")) {
    return "删除程序文件";
  }
  return "准备卸载";
}

std::string uninstall_failure_reason(std::string_view error) {
  constexpr ReasonRow rows[] = {
      {kInUse, "有文件正被其他程序占用，卸载程序等待后仍无法删除。"},
      {kDenied, "Windows 或安全软件拒绝删除安装目录中的文件。"},
  };
  if (error.starts_with("install receipt"))
    return "安装记录已损坏，卸载程序无法确定哪些文件属于这次安装，因此没有删除任何文件。";
  return std::string(classify(error, rows, "Windows 返回了错误，详见下方系统返回信息。"));
}

std::string uninstall_failure_report(std::string_view error, std::string_view log_path) {
  return "卸载未能完成\n\n未完成步骤：" + std::string(uninstall_failure_step(error)) + "\n失败原因：" +
         uninstall_failure_reason(error) + "\n\n系统返回：" + render_system_detail(error) +
         "\n\n处理建议：关闭占用这些文件的程序后重新运行卸载程序，卸载会接着完成剩下的部分；"
         "您自己放入安装目录的文件不会被删除。\n\n详细日志：" +
         std::string(log_path);
}

// Adds a tenth as headroom: 1000 bytes required become 1100 needed.
std::uint64_t needed_disk_space(std::uint64_t required) { return base::mul_div_up(required, 11, 10); }

std::string disk_space_warning(std::uint64_t needed, std::uint64_t free) {
  constexpr std::uint64_t kMiB = 1048576;
  // Needed space is rounded up and free space down, so a shortage of one byte still shows:
  // 104857601 needed reads as 101MB, 104857600 free as 100MB. Testing the remainder avoids the
  // overflow that adding before the division could cause.
  const std::uint64_t needed_mib = needed / kMiB + (needed % kMiB != 0 ? 1 : 0);
  return "安装盘可用空间不足：需要至少" + std::to_string(needed_mib) + "MB，当前可用" + std::to_string(free / kMiB) +
         "MB。请清理磁盘或更换安装目录后重试。";
}

std::string installing_status(std::string_view display_name) { return "正在安装" + std::string(display_name) + "..."; }

std::string download_wait_status(std::uint64_t percentage) {
  return "正在等待下载完成（" + std::to_string(percentage) + "%）...";
}

}  // namespace velmor::app
