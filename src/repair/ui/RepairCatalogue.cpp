/*
 * Supplies the ids and texts from which the repair page builds its quick and hand rows, in table
 * order. The ids are also the keys by which a fix is picked, so renumbering an entry must go
 * together with the switches that read them.
 */
#include "repair/ui/RepairCatalogue.h"

namespace qb::repair {

// Here 0 is an ordinary id, not a heading. RunQuickFix switches on these ids, and the worker takes
// the rows from top to bottom.
const QuickRepairEntry kQuickRepairCatalogue[kQuickRepairCount] = {
    {0, L"检查输入法版本", L"检测最新版输入法"},
    {1, L"输入法重新修补", L"解决打不出字的问题"},
    {2, L"恢复系统语言栏", L"使右下角语言栏正常显示"},
    {3, L"修复系统快捷键", L"修复系统快捷键不生效的问题"},
    {4, L"恢复键盘初始化状态", L"帮助键盘恢复到初始状态"},
    {5, L"修复输入法切换键", L"解决快捷键无法切换出输入法的问题"},
    {6, L"检测输入法主要文件缺失", L"解决文件缺失无法使用的问题"},
    {7, L"修复状态栏", L"修复状态栏文件"},
    {8, L"恢复隐藏状态栏", L"解决状态栏消失的问题"},
    {9, L"恢复系统词库", L"检查系统词库是否正常"},
    {10, L"恢复自造字", L"检查自造字是否正常"},
    {11, L"检测模糊音设置", L"解决模糊音设置问题"},
    {12, L"修复皮肤关联程序", L"解决皮肤不能正常安装的问题"},
    {13, L"修复生僻字显示", L"帮助生僻字正常显示"},
};

// The two button texts of id 9 are compared literally in RunHandFix to choose between its two
// fixes, so a change here must be made there too.
const HandRepairEntry kHandRepairCatalogue[kHandRepairCount] = {
    {0, L"\"输入法不见\"的问题", L"", L"", L""},
    {1, L"语言栏消失", L"修复语言栏", kDefaultRetryText, kDefaultSuccessText},
    {2, L"状态栏消失", L"修复状态栏", kDefaultRetryText, kDefaultSuccessText},
    {0, L"\"切不出输入法\"的问题", L"", L"", L""},
    {3, L"Ctrl+空格、Shift+Space等不灵了", L"修复快捷键", kDefaultRetryText, kDefaultSuccessText},
    {4, L"Ctrl+,快捷键不灵了", L"修复快捷键", kDefaultRetryText, kDefaultSuccessText},
    {0, L"按键相关问题", L"", L"", L""},
    {5, L"按键不响应", L"恢复默认配置", kDefaultRetryText, kDefaultSuccessText},
    {0, L"词库问题", L"", L"", L""},
    {6, L"词库丢失", L"手动恢复词库", kDefaultRetryText, kDefaultSuccessText},
    {7, L"自造字失效", L"手动恢复自造字", kDefaultRetryText, L"重启后生效！"},
    {0, L"输入法版本问题", L"", L"", L""},
    {8, L"检测到最新版输入法", L"检测输入法版本", kDefaultRetryText, L"已是最新版！"},
    {0, L"其它常见问题", L"", L"", L""},
    {9, L"输入法文件缺失", L"恢复缺失文件", L"去修复", kDefaultSuccessText},
    {10, L"其它问题", L"向我们反馈", kDefaultRetryText, kDefaultSuccessText},
    {11, L"悬浮窗异常闪烁", L"修复异常闪烁", kDefaultRetryText, kDefaultSuccessText},
};

} // namespace qb::repair
