#pragma once
// The texts of the boxes the setup and silent progress windows show: the
// questions (in a confirmation box captioned ui::kQuestionCaption) and the
// captions of the reports.

#include <string_view>

namespace velmor::app {

inline constexpr std::string_view kConsentQuestion = "请阅读《用户隐私协议》。是否同意协议并继续安装？";
inline constexpr std::string_view kExitQuestion = "正在安装，确定退出？";

inline constexpr std::string_view kFailureCaption = "维尔莫安装失败详情";
inline constexpr std::string_view kLaunchFailureCaption = "维尔莫启动失败详情";

}  // namespace velmor::app
