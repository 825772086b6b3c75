#pragma once
// The repair tool's configuration object: the suite's folders and files, and
// the key table through which it reads "Config.ini".
#include <windows.h>

#include "foundation/BaseConfigure.h"
#include "foundation/ShareConfig.h"

namespace qb::repair {

class CConfigure : public CBaseExConfigure {
public:
    // The process's object, created on first use and destroyed at exit.
    static CConfigure& GetInstance();
    // Resolves every path once (later calls do nothing).
    void Initialize(HINSTANCE instance) { Init(instance); }
};

// The repair tool's rows of "Config.ini" for CShareConfig (the same keys the
// office center uses; the window positions among them are copied at load).
extern const ConfigKeyEntry kRepairConfigKeys[27];
// Hands the table to the process's CShareConfig; call before opening it.
void InstallRepairConfigKeyTable();

// Makes crashes end the repair tool silently, keeping its window title, the
// command line and the resolved folders for a crash report. Call after the
// configuration is initialised.
void InstallRepairCrashPolicy(const wchar_t* commandLine);

} // namespace qb::repair
