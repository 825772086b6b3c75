/*
 * Supplies the survey's rule table and reduces the map that SoftExist fills to one UTF-8 text.
 */
#include "Office/services/SoftSurvey.h"

#include "foundation/Text.h"

SoftRules BuildSoftSurveyRules()
{
    return {
        {kRuleUninstallUser, L"WPS Office|LibreOffice"},
        // "WPS Office|Microsoft Office|LibreOffice"
        {kRuleUninstallMachine, L"0d0a097a153c3c33393f26173339283529353c2e7a153c3c33393f26163338283f153c3c33393f"},
        // "ClickToRunSvc|wpscloudsvr"
        {kRuleService, L"19363339310e35082f34092c39262d2a293936352f3e292c28"},
        {kRuleShortcut, L"WPS Office|LibreOffice"},
        {kRuleProgramMenu, L"WPS Office|LibreOffice"},
    };
}

std::string RunSoftSurvey(const SoftRules& rules)
{
    std::map<std::wstring, std::wstring> result;
    SoftExist(rules, result);
    // operator[] adds an empty text when the key is absent, so this lookup needs no check of its
    // own.
    return qb::WideToUtf8(result[L"SoftExist"]);
}
