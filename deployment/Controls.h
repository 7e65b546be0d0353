// In-process registration of an ActiveX control or COM library.
#pragma once

#include <stdexcept>
#include <string>

// The error of a registration: the text the application's error report shows.
class EOleSysError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads the library, calls its DllRegisterServer and unloads it. Raises EOleSysError: for a
// library that cannot be loaded the system's text for the last error, ": " and the path; for a
// missing export or a failure result the system's text for that code. Callers let it escape:
// it ends the installation run through the exception report.
void RegisterControl(const std::string& FileName);
