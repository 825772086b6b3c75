#pragma once
// The installed-software survey that the usage statistics send with the start
// event: which office suites the machine has. The rule values of the
// machine-registration and service kinds are kept scrambled (see SoftExist.h).
#include "foundation/SoftExist.h"

// The program's rule table.
SoftRules BuildSoftSurveyRules();
// "true" when any rule finds its software, else "false".
std::string RunSoftSurvey(const SoftRules& rules);
