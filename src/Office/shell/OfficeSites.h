#pragma once
// Where QbOffice's pages come from: the office home page and the web origins
// whose pages may call the program's script functions. Everything else a tab
// reaches is an ordinary web page.
#include <string>
#include <vector>

// The office home page; QB_OFFICE_HOME names another (tests, demos).
std::wstring OfficeHomeUrl();

// The vendor's own origins, trusted whatever the home page is.
extern const wchar_t* const kVendorOrigins[];
extern const size_t kVendorOriginCount;

// The origins whose top-level pages may call the script functions: the home
// page's (when it is a web address), the vendor's own, and the ones
// QB_OFFICE_TRUSTED adds (origins such as "http://127.0.0.1:8080", separated
// by blanks or semicolons; for tests and demos). An entry the engine cannot
// read as an origin makes it trust no web page at all.
std::vector<std::wstring> TrustedOfficeOrigins();
